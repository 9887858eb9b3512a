// What pathfinch-cli adds to its table and JSON document for a trace of
// several rounds: the statistics of each hop, the rounds completed and the
// route changes.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <wx/string.h>

#include "trace_session.h"

// Headings of the statistics columns, after the table's own.
extern const char* const statistics_headings[6];

// The hop's cells under those headings (statistics_cells, with "%" after
// the loss and "-" for the times while nothing answered).
std::vector<wxString> table_statistics_cells(const trace_session& trace, int hop);

// Per hop "tcp" and "icmp" figures and "addresses" with their answers.
void add_hop_statistics(nlohmann::ordered_json& entry, const trace_session& trace, int hop);
// Top level "rounds" (completed) and "route_changes".
void add_round_summary(nlohmann::ordered_json& out, const trace_session& trace);
