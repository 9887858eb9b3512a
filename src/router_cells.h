// The texts of a hop whose flows reach several routers at once (branches
// of equal-cost paths): every router is named, never only the last that
// answered. A hop whose flows all reach one router shows its address alone,
// as it always did.
#pragma once

#include <cstddef>

#include <wx/string.h>

#include "flow_routes.h"
#include "hop_record.h"

class trace_session;

// The routers the flows reach now joined by " | ", or `address` when they
// reach one router (or none).
wxString joined_routers(const flow_routes& flows, const wxString& address);

// The IP cell of the window's row: joined_routers with split_mark before it
// when several routers answer.
extern const wxChar* const split_mark;
wxString window_address_cell(const flow_routes& flows, const wxString& address);

// The address cell of pathfinch-cli's table: every router with the kinds
// whose probes it answered, "10.1.2.2 (tcp) | 10.1.1.2 (icmp)", or `address`.
wxString table_address_cell(const flow_routes& flows, const wxString& address);

// The lines of node details that say which probes each router answered,
// "TCP probes answered by : 10.1.2.2", one per kind; empty when one router
// answered them all.
wxString kinds_answered_text(const flow_routes& flows);

// The CSV's records: the trace's own, with the address of each hop whose
// flows reach several routers replaced by joined_routers. Records of
// another trace than `trace` keep their addresses.
void join_split_addresses(hop_record* records, std::size_t count, const trace_session& trace);
