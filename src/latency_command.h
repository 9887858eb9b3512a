// The JavaScript statements that drive the Latency page (latency.html): one
// closed round of a repeating trace, the history at once, the hops chosen in
// the list, and a reset for a new trace. They carry only numbers.
#pragma once

#include <array>
#include <vector>

#include <wx/string.h>

#include "probe_constants.h"

// One round as the chart draws it: per hop 1..29 (index hop - 1) the
// round-trip time in ms, latency_lost when every probe of the hop went
// unanswered, latency_none when the hop was not probed or lies behind the
// destination.
struct latency_round_values {
    int round = 0;
    double seconds = 0;  // the round's start since the trace began
    std::array<double, last_hop> ms{};
};

constexpr double latency_lost = -1;
constexpr double latency_none = -2;

// "latency_round(7, 6.002, [0.41,null,-1,...]);"
wxString latency_round_command(const latency_round_values& round);

// "latency_rounds([[1, 0, [...]], ...]);"
wxString latency_rounds_command(const std::vector<latency_round_values>& rounds);

// "latency_highlight([2, 5]);" for hops 1..29; others are left out.
wxString latency_highlight_command(const std::vector<int>& hops);

// "latency_reset();"
wxString latency_reset_command();
