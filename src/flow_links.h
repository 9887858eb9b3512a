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

// The graph of a path as its flows saw it, from hop 0 (the local machine,
// every flow's start) to hop `end`; hops[h] holds which router each flow
// reached at hop h. A node is a router, or a hop where a flow went
// unanswered between two hops that answered it: such a node stands for
// whatever router the flow passed there, one per hop and router the flows
// came from. Links join nodes of consecutive hops only, each as flows took
// it (the rule of links_between), so that no link spans a hop. Only the
// trace's own flows (number 0) are sent to every hop; a discovery sends
// its further flows to the hops that still need them, so a hop such a flow
// has no answer at may never have been probed: its links stop there and
// start again after it, with no node for the gap.
struct flow_node {
    wxString id;  // the router's address, or unanswered_id() of an unanswered hop
    int hop = 0;  // where it was first seen
    bool answered = true;
};

struct flow_graph {
    std::vector<flow_node> nodes;  // by hop, then as the flows come
    std::vector<flow_link> links;  // by hop, then as the flows come; from and to are node ids
};

// The id of the node of hop `hop` unanswered by flows last seen at `after`.
wxString unanswered_id(int hop, const wxString& after);

// `local` may be empty: the flows then start at their first node.
flow_graph graph_of_flows(const wxString& local, const std::vector<flow_routes>& hops, int end);
