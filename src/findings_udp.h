// The findings of a trace that sends UDP probes too (findings.h).
#pragma once

#include <vector>

#include "findings.h"

// Appends to `found`: udp_blocked where UDP answers stop while TCP or echo
// answers go on, udp_port_open or udp_port_closed for what the destination's
// port answered. Nothing for a trace without UDP probes.
void add_udp_findings(const trace_session& trace, hop_numbering numbering,
                      std::vector<finding>& found);
