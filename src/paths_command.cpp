#include "paths_command.h"

#include <algorithm>

#include "flow_links.h"
#include "map_command.h"
#include "probe_constants.h"
#include "trace_session.h"

namespace {

// The last hop drawn: the destination's, else the deepest that answered.
int last_drawn_hop(const trace_session& session)
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        for (const wxString& router : session.hop(hop).flows.routers())
            if (router == session.destination()) return hop;
    return std::min(session.deepest_answered(), last_hop);
}

const char* kind_text(path_node_kind kind)
{
    switch (kind) {
    case path_node_kind::local: return "local";
    case path_node_kind::destination: return "destination";
    case path_node_kind::unanswered: return "unanswered";
    case path_node_kind::router: break;
    }
    return "router";
}

}  // namespace

path_graph build_path_graph(const trace_session& session)
{
    const int end = last_drawn_hop(session);
    std::vector<flow_routes> hops;
    for (int hop = 0; hop <= end; ++hop) hops.push_back(session.hop(hop).flows);
    const flow_graph flows = graph_of_flows(session.record(0).address, hops, end);
    path_graph graph;
    for (const flow_node& n : flows.nodes) {
        const path_node_kind kind = !n.answered                         ? path_node_kind::unanswered
                                    : n.hop == 0                        ? path_node_kind::local
                                    : n.id == session.destination() ? path_node_kind::destination
                                                                        : path_node_kind::router;
        graph.nodes.push_back({n.id, n.hop, kind});
    }
    for (const flow_link& l : flows.links) graph.edges.push_back({l.from, l.to, l.hop, l.flows});
    return graph;
}

wxString paths_graph_command(const path_graph& graph)
{
    wxString text = "paths_graph([";
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        const path_node& n = graph.nodes[i];
        if (i > 0) text += ", ";
        text += wxString::Format("{id : '%s', hop : %d, kind : '%s'}",
                                 js_single_quoted(n.address), n.hop, kind_text(n.kind));
    }
    text += "], [";
    for (size_t i = 0; i < graph.edges.size(); ++i) {
        const path_edge& e = graph.edges[i];
        if (i > 0) text += ", ";
        text += wxString::Format("{from : '%s', to : '%s', hop : %d, flows : %d}",
                                 js_single_quoted(e.from), js_single_quoted(e.to), e.hop,
                                 e.flows);
    }
    return text + "]);";
}

wxString paths_reset_command() { return "paths_reset();"; }
