// What pathfinch-cli prints: the aligned table, the JSON document and the
// window's CSV file, all from one view of the trace.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "hop_record.h"

struct cli_reply {
    hop_record record;
    double elapsed_ms;  // when it was handled, since the trace started
};

struct cli_trace {
    // One record per hop, merged as the window merges them; hops that never
    // answered stay as fresh records.
    hop_record hops[hop_capacity];
    // The Location cell of each hop as the window shows it: set when a reply
    // is merged and not revisited by later fill-ins, as in the window.
    wxString location_text[hop_capacity];
    std::vector<cli_reply> replies;  // hops 1 and up, in arrival order
    wxString destination;            // dotted; empty until resolved
    bool reached = false;
};

// The table, one string per line without line ends: a title line, a heading
// and one row per hop up to the deepest that answered. Control characters
// in its texts are shown as escapes (terminal_safe_text), so that none of
// them acts on a terminal.
std::vector<std::string> table_lines(const cli_trace& trace, const std::string& title);

// "destination ADDRESS reached" or "... not reached".
std::string finished_title(const cli_trace& trace);

// The JSON document, pretty-printed, with a final line end.
std::string json_text(const cli_trace& trace);
