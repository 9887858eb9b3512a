// The JavaScript statements that drive the map page and the texts the Log
// page shows for them.
#pragma once

#include <vector>

#include <wx/string.h>

#include "flow_routes.h"
#include "hop_record.h"

// A coordinate as a default-formatted stream writes a float in the "C"
// locale: 6 significant digits, no trailing zeros ("-122.057", "38", "0").
wxString map_coordinate_text(float degrees);

// Content of a single-quoted JavaScript literal that reads back as text.
wxString js_single_quoted(const wxString& text);

// plot({ip_address : '...', node_number : '...', ...}); for one record;
// as_number and as_name follow the coordinates for a hop with an
// autonomous system.
wxString plot_command(const hop_record& record);

// A further router of a hop whose flows reached several: plot_branch({...})
// with the same properties as plot_command. The page keeps the hop's mark
// from plot and adds one mark per further router.
wxString branch_plot_command(const hop_record& record);

// A line on the map: flows went from router `from` at hop `from_hop` to
// router `to` at `to_hop`, the next hop where they were answered.
struct map_line {
    int from_hop = 0;
    wxString from;
    int to_hop = 0;
    wxString to;
};
bool operator==(const map_line& a, const map_line& b);

// The lines of a path whose flows took several branches, hop 0 (`local`,
// every flow's start) to hop `end`; hops[h] holds which router each flow
// reached at hop h. The links of graph_of_flows between routers (lines
// join consecutive hops only; a hop where a flow went unanswered has no
// place on the map, so the flow's lines stop there and start again after
// it). Ordered by from_hop, then as the flows come.
// Empty when no hop up to `end` has more than one router: such a path is
// drawn as one line through its hops.
std::vector<map_line> branch_lines(const wxString& local, const std::vector<flow_routes>& hops,
                                   int end);

// plot_line({from_node : '3', from_ip : '...', to_node : '4', to_ip : '...'});
wxString line_command(const map_line& line);

// "clear_map();"
wxString clear_command();

// The Log page entry written after a plot command was run.
wxString plot_log_entry(const wxString& command);
