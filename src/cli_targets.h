// What pathfinch-cli prints for a trace of several targets: a table per
// target (each with its title and findings), the errors of the targets
// that could not be traced, and the exit status over all of them.
#pragma once

#include <string>
#include <vector>

#include "cli_options.h"
#include "cli_terminal.h"
#include "pathfinch.h"
#include "trace_session.h"

// The hosts of the command line, in order.
std::vector<std::string> all_hosts(const cli_options& options);
// The engine's session of each target.
std::vector<const trace_session*> target_sessions(const pathfinch& engine);
bool any_traced(const std::vector<const trace_session*>& traces);

// How far the one-shot bursts of the traced targets came.
struct bursts {
    bool any = false;           // a target was traced
    bool all_ended = true;      // every traced target's path end was seen
    bool all_complete = true;   // every one is complete
};
bursts bursts_of(const std::vector<const trace_session*>& traces);

// The result on standard output: {"traces": [...]} of the traced targets
// (with their links after a multipath discovery), or their tables (on the
// live block when there is one).
void print_targets(const std::vector<const trace_session*>& traces, bool json, bool repeating,
                   live_block* live, bool multipath = false);

// The target was traced: its host resolved and it was not refused.
bool was_traced(const trace_session& trace);

// The title of a target's table: as one target's, then the rounds, then
// the hops whose router it shares with other targets ("hops 1, 2 shared").
std::string target_title(const trace_session& trace, bool repeating);

// Each traced target's report (report_lines), an empty line between them.
std::vector<std::string> targets_report_lines(const std::vector<const trace_session*>& traces,
                                              bool repeating);
// The live tables while the trace runs.
std::vector<std::string> targets_live_lines(const std::vector<const trace_session*>& traces,
                                            const std::string& title, bool repeating);

// One line per target that could not be traced ("pathfinch-cli: HOST does
// not resolve", "pathfinch-cli: cannot trace ADDRESS: it is ...").
std::vector<std::string> target_errors(const std::vector<const trace_session*>& traces,
                                       const std::vector<std::string>& hosts);

// The target names a destination that another target traces (told once,
// traced once).
bool duplicate_target(const std::vector<const trace_session*>& traces, const trace_session& trace);

// 2 when a target could not be traced, else 1 when a destination did not
// answer over TCP (or was not probed yet), else 0. A duplicate counts as
// the target it repeats.
int targets_status(const std::vector<const trace_session*>& traces);
