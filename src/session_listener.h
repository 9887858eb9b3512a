// What a front end hears from the engine, always on the thread that runs
// the event loop (the GUI thread in the window): the engine's log lines,
// each change of the trace session's hops and the end of each trace, in
// the order they happened.
#pragma once

#include <wx/string.h>

#include "trace_session.h"

// How a trace's thread ended.
enum class trace_end {
    complete,       // it ran to its end by itself: the last round closed
    stopped,        // stop_trace ended it
    could_not_run,  // the destination did not resolve or was refused, or
                    // the capture could not be opened or failed
};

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
    // The trace that start_trace began has ended, once for each: after every
    // other report of its thread was applied. Not called for a trace that
    // start_trace refused (it returned false).
    virtual void on_trace_ended(const trace_session& session, trace_end how)
    {
        (void)session;
        (void)how;
    }
};
