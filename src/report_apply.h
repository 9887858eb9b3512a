// How one report changes a trace session and what the front end hears of
// it: the same steps for the engine's live reports and for a saved trace's.
#pragma once

#include <functional>

#include "hop_merge.h"
#include "session_listener.h"
#include "trace_report.h"
#include "trace_session.h"

struct report_hooks {
    location_lookup locate;
    as_lookup as_of;
    // Seconds between the trace's rounds, which tells each round's probe kinds.
    double interval = 1.0;
    // The destination was set (after the session took it).
    std::function<void(const wxString&)> on_destination;
    // An answering address was seen for the first time in this trace.
    std::function<void(const wxString&)> on_fresh_address;
    // Names the target in route change lines (" of <destination>") when a
    // trace has several.
    wxString of_target;
};

// Applies `item`, a report of the session's own trace, and tells `listener`
// (may be null). An answer's location and AS are stored in it as `hooks`
// gave them.
void apply_report(trace_session& session, session_listener* listener, trace_report& item,
                  const report_hooks& hooks);
