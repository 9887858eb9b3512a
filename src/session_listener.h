// What a front end hears from the engine, always on the thread that runs
// the event loop (the GUI thread in the window): the engine's log lines and
// each change of the trace session's hops, in the order they happened.
#pragma once

#include <wx/string.h>

#include "trace_session.h"

class session_listener {
public:
    virtual ~session_listener() = default;

    virtual void on_log_line(const wxString& text) = 0;
    // `session` holds the hop as it is after the change.
    virtual void on_hop_changed(const trace_session& session, const hop_update& update) = 0;
    // A trace of several rounds closed `round`: its statistics now count it.
    virtual void on_round_closed(const trace_session& session, int round)
    {
        (void)session;
        (void)round;
    }
};
