// One report of a trace's threads (or of the engine itself): a log line,
// the destination, an answer, a lookup's result, a round's start or close,
// the end of the trace. The engine applies them to its session one at a
// time; a trace file keeps them as they were applied, so that a saved trace
// is replayed through the same code.
#pragma once

#include <array>
#include <cstdint>

#include <wx/string.h>

#include "branch_figures.h"
#include "hop_record.h"
#include "mtu_search.h"
#include "probe_constants.h"
#include "session_listener.h"

struct trace_report {
    enum class what {
        log, destination, refused, answer, lookup, round_started, round_closed, ended,
        path_mtu,
        branch_round  // a watched round of branches closed, with what its probes met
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
    std::array<bool, hop_capacity> skipped{};
    std::array<bool, hop_capacity> shared{};
    // A branch_round report: the round's probes and their answers.
    branch_round watch;
    // Filled in as an answer is applied: when, since the trace started, and
    // what the location and AS databases said of it.
    double elapsed_ms = 0;
    geo_result found;
    as_info as;
    // What a path MTU search found (a path_mtu report).
    path_mtu_result mtu;
};
