/*
 * Turns a trace session into a graph of routers, then into the script statement that draws it.
 * build_path_graph walks the hops upwards and remembers where each flow was last seen, so a flow's
 * next answer yields an edge from that place even across silent hops. paths_graph_command only
 * formats the finished graph and keeps its order.
 */
#include "paths_command.h"

#include <algorithm>
#include <map>

#include "map_command.h"
#include "probe_constants.h"
#include "trace_session.h"

namespace {

bool has_node(const path_graph& graph, const wxString& address)
{
    return std::any_of(graph.nodes.begin(), graph.nodes.end(),
                       [&](const path_node& n) { return n.address == address; });
}

// The first sighting wins: a later call with the same address changes nothing, so callers must go
// by ascending hop for a node to keep its lowest one. Hop 0 is tested before the destination, so a
// trace to the machine itself still gives a local node.
void add_node(path_graph& graph, const trace_session& session, const wxString& address, int hop)
{
    if (address.empty() || has_node(graph, address)) return;
    const path_node_kind kind = hop == 0 ? path_node_kind::local
                                : address == session.destination() ? path_node_kind::destination
                                                                   : path_node_kind::router;
    graph.nodes.push_back({address, hop, kind});
}

void add_edge(path_graph& graph, const wxString& from, const wxString& to, int hop)
{
    // The hop is part of the key: the same two routers joined at another hop get an edge of their
    // own.
    for (path_edge& e : graph.edges)
        if (e.from == from && e.to == to && e.hop == hop) {
            ++e.flows;
            return;
        }
    graph.edges.push_back({from, to, hop, 1});
}

// The last hop drawn: the destination's, else the deepest that answered.
int last_drawn_hop(const trace_session& session)
{
    // Ascending search, so a destination that answered at hops 7, 8 and 9 ends the graph at 7.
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
    case path_node_kind::router: break;
    }
    return "router";
}

}  // namespace

path_graph build_path_graph(const trace_session& session)
{
    path_graph graph;
    const wxString local = session.record(0).address;
    add_node(graph, session, local, 0);
    // Where each flow was last seen: its router and that router's hop.
    std::map<probe_flow, std::pair<wxString, int>> last_seen;
    const int end = last_drawn_hop(session);
    for (int hop = first_hop; hop <= end; ++hop) {
        for (const flow_router& f : session.hop(hop).flows.flows()) {
            add_node(graph, session, f.address, hop);
            // A flow answered by A at hop 2, by none at hop 3 and by B at hop 4 gives the edge A
            // to B with hop 2. This lookup must precede the update of last_seen below, or the edge
            // would join B to itself.
            auto seen = last_seen.find(f.flow);
            if (seen != last_seen.end())
                add_edge(graph, seen->second.first, f.address, seen->second.second);
            else if (!local.empty())
                add_edge(graph, local, f.address, 0);
            last_seen[f.flow] = {f.address, hop};
        }
    }
    // Bridged edges arrive late: one from hop 1 to hop 4 is appended after those leaving hop 2.
    // The stable sort puts it back and keeps the order of sighting within a hop.
    std::stable_sort(graph.edges.begin(), graph.edges.end(),
                     [](const path_edge& a, const path_edge& b) { return a.hop < b.hop; });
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
