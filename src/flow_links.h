// The links between the routers of two neighbouring hops, as the flows saw
// them: a flow answered at both hops went from its router at the first to
// its router at the second. A hop of one router passes every flow, so a
// flow answered only at the other hop links to it too. Pure.
#pragma once

#include <vector>

#include <wx/string.h>

#include "flow_routes.h"

struct flow_link {
    int hop;  // from this hop to the next
    wxString from;
    wxString to;
    int flows;
};

// The links from hop `hop` (routes `here`) to hop `hop` + 1 (`next`), in
// the order their first flow comes.
std::vector<flow_link> links_between(int hop, const flow_routes& here, const flow_routes& next);
