// What pathfinch-cli prints: the aligned table, the JSON document and the
// window's CSV file, all from one view of the trace.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "trace_session.h"

// The table, one string per line without line ends: a title line, a heading
// and one row per hop up to the deepest that answered. The last column
// holds the hop's autonomous system, with "* " before it where the route
// enters another one.
std::vector<std::string> table_lines(const trace_session& trace, const std::string& title);

// "destination ADDRESS reached" or "... not reached".
std::string finished_title(const trace_session& trace);

// The JSON document, pretty-printed, with a final line end.
std::string json_text(const trace_session& trace);
