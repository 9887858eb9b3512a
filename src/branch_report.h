// What the front ends show of a watched multipath trace's branches: the
// table's rows per branch router, the statistics CSV's section of branches
// and the lines of a node's details. Pure: texts from branch_figures; all
// empty for a trace that watched no branches.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <wx/string.h>

#include "branch_figures.h"

// One branch router's row under its hop: "via <address>", then the
// statistics cells (statistics_cells' columns) of its flows' probes to the
// destination.
struct branch_row {
    wxString label;
    std::array<wxString, 6> cells;
};
// The rows of `hop`'s branch routers that counted a destination-bound
// probe; `none` stands for a time while nothing answered.
std::vector<branch_row> branch_rows(const branch_figures& figures, int hop,
                                    const wxString& none = wxString());

// The window's Loss cell of a split hop: each branch's loss to the
// destination in the order of the row's addresses (flows.routers()),
// joined by " | ", "-" for a router without such figures; `otherwise`
// when no router of the hop has any.
wxString branch_loss_cell(const branch_figures& figures, const flow_routes& flows, int hop,
                          const wxString& otherwise);

// After the statistics CSV: an empty line, a header line and one line per
// branch router (its own answers, then "Through": its flows' probes to the
// destination), then after another empty line the flows that moved.
// Empty without branches, so that other traces keep their file.
std::string branch_csv(const branch_figures& figures);

// The lines a node's details end with at a hop of several branches: each
// branch router's own answers and its flows' figures to the destination,
// and the flows that moved there; empty otherwise.
wxString branch_details_text(const branch_figures& figures, int hop);
