// What the figures of watched branches mean: one branch that loses what
// its siblings deliver, or one markedly slower than them. Pure, like the
// other findings, which include these.
#pragma once

#include <vector>

#include "findings.h"

// A branch is slow when the flows through it take this much longer to the
// destination than those through its slowest sibling, and this share of
// that sibling's time more: branches that balance the same traffic between
// the same routers differ by little more than queueing at one hop, so less
// is noise, and a long path must not count every few milliseconds of fibre.
constexpr double branch_slow_min_ms = 10.0;
constexpr double branch_slow_ratio = 0.5;

// branch_loss and branch_latency findings, by hop.
std::vector<finding> branch_findings(const trace_session& trace, hop_numbering numbering);
