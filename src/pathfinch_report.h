// What the engine's threads report to the event loop's thread (the
// engine's own files only).
#pragma once

#include "pathfinch.h"

struct pathfinch::report {
    enum class what {
        log, destination, refused, answer, lookup, round_started, round_closed, ended
    } kind = what::log;
    unsigned trace = 0;
    int target = 0;      // of a trace of several targets
    int round = 0;       // of an answer of a trace of several rounds, or a round report
    double time_ms = 0;  // when a round started, since the trace started
    wxString text;
    hop_record record;
    int64_t capture_us = 0;
    trace_end how = trace_end::complete;  // of an ended report
    // A round report of a trace of several targets: the hops this target
    // sent nothing at, and those whose router it shares with another.
    hop_set skipped{};
    hop_set shared{};
};
