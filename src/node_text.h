// The texts of a node: its detail windows, built from a copy of its record,
// and the Time cell of its row. In the detail windows' texts, bidirectional
// overrides and isolates from the network are shown as escapes
// (bidi_controls_shown), so that they reorder no line.
#pragma once

#include <wx/string.h>

#include "flow_routes.h"
#include "hop_record.h"

// "AS<number> <organisation>" (without a name, "AS<number>"); empty for a
// hop without an autonomous system.
wxString as_text(const hop_record& record);

// Address, TTL, the TTL the latest answer arrived with and the hops it came
// back over (when known), host name and, for a hop with an autonomous
// system, a line "AS : " with its as_text; then the location section. With `flows` whose
// probes reached several routers at this hop, the address line names them
// all and a line per probe kind says which router answered it. Coordinates are
// the stored 32-bit floats widened to double with six decimals and a full
// stop whatever the user's locale, so 151.2002 reads 151.200195.
wxString location_info_text(const hop_record& record, const flow_routes* flows = nullptr);

// "Whois Data for <address>", a line break, then the whois text.
wxString whois_window_text(const hop_record& record);

// What the router said of the interface the probe came in on, for its
// cell: the name, else "ifIndex <n>"; empty when it said nothing.
wxString interface_cell_text(const interface_info& interface);
// The labels the probe carried, "[MPLS 24001]" or "[MPLS 24001 16]" for a
// stack (top first); empty without labels.
wxString mpls_text(const std::vector<mpls_label>& labels);
// What pathfinch-cli's table shows after a hop's address: " (<interface>)"
// and " <mpls_text>", each when known; empty for a router that said nothing.
wxString extension_suffix(const hop_record& record);

// The Time cell: milliseconds with two decimals and " ms", with a full stop
// whatever the user's locale, as in the engine's log lines.
wxString time_cell_text(double rtt_ms);
