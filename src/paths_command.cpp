/*
 * Turns a trace session into a graph of its routers and links, and writes that graph as the script
 * call that the page runs. The graph is built from the flows seen at each hop up to the last one
 * drawn, and loss and average times are added afterwards from the rounds that have closed. The
 * text depends on the graph alone, so an unchanged graph gives the same command again, which lets
 * the window skip a redraw by comparing strings. A figure below zero counts as unknown and is left
 * out of the text.
 */
#include "paths_command.h"

#include <algorithm>
#include <set>

#include "decimal_text.h"
#include "flow_links.h"
#include "map_command.h"
#include "probe_constants.h"
#include "trace_session.h"

namespace {

// The last hop drawn: the destination's, else the deepest that answered.
int last_drawn_hop(const trace_session& session)
{
    // The destination can answer at several hops; the lowest one ends the drawing, so answers at 7
    // and 8 give 7.
    for (int hop = first_hop; hop <= last_hop; ++hop)
        for (const wxString& router : session.hop(hop).flows.routers())
            if (router == session.destination()) return hop;
    return std::min(session.deepest_answered(), last_hop);
}

// The figures of the kinds `kinds` at `hop` over the closed rounds; none
// sent when there were no rounds or no such kind.
rtt_figures figures_of(const trace_session& session, int hop, const std::vector<probe_kind>& kinds)
{
    rtt_figures figures;
    const hop_statistics& s = session.statistics().hop(hop);
    for (const probe_kind kind : kinds)
        figures = combined(figures, kind == probe_kind::tcp ? s.tcp : s.icmp);
    return figures;
}

// Needs the nodes and edges complete. Figures are kept per hop and probe kind, not per router, so
// two routers of one hop that answered the same kinds get the same numbers.
void set_figures(path_graph& graph, const trace_session& session)
{
    if (session.statistics().rounds_completed() == 0) return;
    for (path_node& n : graph.nodes) {
        if (n.kind == path_node_kind::unanswered || n.hop < first_hop) continue;
        const rtt_figures f = figures_of(session, n.hop, session.hop(n.hop).flows.kinds_at(n.address));
        if (f.sent == 0) continue;
        n.loss_pct = f.loss_pct();
        // With probes sent but none answered, the loss is set while the average stays unset, as
        // there is no time to average.
        if (f.received > 0) n.avg_ms = f.avg_ms();
    }
    // An edge names its ends only by text, so the unanswered nodes are gathered by that text to
    // recognise links that lead to one.
    std::set<wxString> unanswered;
    for (const path_node& n : graph.nodes)
        if (n.kind == path_node_kind::unanswered) unanswered.insert(n.address);
    for (path_edge& e : graph.edges) {
        // An edge carries the hop of its near end; its loss is measured one hop further, at the
        // far end.
        const int to_hop = e.hop + 1;
        if (unanswered.count(e.to) > 0 || to_hop > last_hop) continue;
        std::vector<probe_kind> kinds = session.hop(to_hop).flows.kinds_at(e.to);
        const std::vector<probe_kind> from = session.hop(e.hop).flows.kinds_at(e.from);
        std::vector<probe_kind> both;
        for (const probe_kind k : kinds)
            if (std::find(from.begin(), from.end(), k) != from.end()) both.push_back(k);
        // Only the kinds seen at both ends count for the link: with tcp at the near end and tcp
        // and icmp at the far end, the tcp figures are used. Without a common kind, all those of
        // the far end are.
        const rtt_figures f = figures_of(session, to_hop, both.empty() ? kinds : both);
        if (f.sent > 0) e.loss_pct = f.loss_pct();
    }
}

wxString figures_text(double loss_pct, double avg_ms)
{
    wxString text;
    // Each piece brings its own leading comma, so the result can only follow another field: a loss
    // of 12.5 and an average of -1 give ", loss : 12.5".
    if (loss_pct >= 0) text += ", loss : " + wxString(fixed_decimals(loss_pct, 1));
    if (avg_ms >= 0) text += ", avg : " + wxString(fixed_decimals(avg_ms, 2));
    return text;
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
    // Starts at hop 0, so that a position in hops is the hop number.
    for (int hop = 0; hop <= end; ++hop) hops.push_back(session.hop(hop).flows);
    const flow_graph flows = graph_of_flows(session.record(0).address, hops, end);
    path_graph graph;
    for (const flow_node& n : flows.nodes) {
        // The order of the tests matters: hop 0 is tested before the destination, so a node there
        // stays local even if its address is the one traced.
        const path_node_kind kind = !n.answered                         ? path_node_kind::unanswered
                                    : n.hop == 0                        ? path_node_kind::local
                                    : n.id == session.destination() ? path_node_kind::destination
                                                                        : path_node_kind::router;
        path_node node;
        node.address = n.id;
        node.hop = n.hop;
        node.kind = kind;
        graph.nodes.push_back(node);
    }
    for (const flow_link& l : flows.links) {
        path_edge edge;
        edge.from = l.from;
        edge.to = l.to;
        edge.hop = l.hop;
        edge.flows = l.flows;
        graph.edges.push_back(edge);
    }
    set_figures(graph, session);
    return graph;
}

// Addresses go through js_single_quoted because they end up inside single-quoted script literals.
// A graph without nodes gives "paths_graph([], []);".
wxString paths_graph_command(const path_graph& graph)
{
    wxString text = "paths_graph([";
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        const path_node& n = graph.nodes[i];
        if (i > 0) text += ", ";
        text += wxString::Format("{id : '%s', hop : %d, kind : '%s'",
                                 js_single_quoted(n.address), n.hop, kind_text(n.kind)) +
                figures_text(n.loss_pct, n.avg_ms) + "}";
    }
    text += "], [";
    for (size_t i = 0; i < graph.edges.size(); ++i) {
        const path_edge& e = graph.edges[i];
        if (i > 0) text += ", ";
        text += wxString::Format("{from : '%s', to : '%s', hop : %d, flows : %d",
                                 js_single_quoted(e.from), js_single_quoted(e.to), e.hop,
                                 e.flows) +
                figures_text(e.loss_pct, -1.0) + "}";
    }
    return text + "]);";
}

wxString paths_reset_command() { return "paths_reset();"; }
