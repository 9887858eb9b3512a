/*
 * Turns the router each flow reached at each hop into links between neighbouring hops, and into a
 * graph of the whole path. Both share one rule: a flow without an answer at a hop is placed on
 * that hop's router if it has just one, and on none if it has several. The graph is built in two
 * steps, first a table of routers per flow and hop, then a walk over the hops that moves every
 * flow forward together, so nodes and links come out ordered by hop.
 */
#include "flow_links.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// The router `flow` reached at a hop, or the hop's only router.
wxString router_for(const flow_routes& routes, const std::vector<wxString>& routers,
                    const probe_flow& flow)
{
    const wxString router = routes.router_of(flow);
    if (!router.empty() || routers.size() != 1) return router;
    return routers.front();
}

}  // namespace

// Gathers the flows known at either hop, places each at both ends with router_for() and counts
// those that share a pair. If flows 0 and 1 reached A here and flows 0, 1 and 2 reached B, C and C
// next, the links are A to B with 1 flow and A to C with 2, since flow 2 must have passed A.
std::vector<flow_link> links_between(int hop, const flow_routes& here, const flow_routes& next)
{
    std::vector<probe_flow> flows;
    for (const flow_router& entry : here.flows()) flows.push_back(entry.flow);
    for (const flow_router& entry : next.flows())
        if (std::find(flows.begin(), flows.end(), entry.flow) == flows.end())
            flows.push_back(entry.flow);
    // Flows found only at the next hop were appended at the end; sorting makes the order of the
    // links independent of which hop knew them.
    std::sort(flows.begin(), flows.end());
    const std::vector<wxString> from_routers = here.routers();
    const std::vector<wxString> to_routers = next.routers();
    std::vector<flow_link> links;
    for (const probe_flow& flow : flows) {
        const wxString from = router_for(here, from_routers, flow);
        const wxString to = router_for(next, to_routers, flow);
        // Several routers answered at that hop, or none, so the flow's place there is unknown.
        if (from.empty() || to.empty()) continue;
        auto at = std::find_if(links.begin(), links.end(), [&](const flow_link& link) {
            return link.from == from && link.to == to;
        });
        if (at == links.end())
            links.push_back({hop, from, to, 1});
        else
            ++at->flows;
    }
    return links;
}

// For hop 3 after router A this gives "?3<A". Flows that came from the same router thus share a
// node, while those from different routers stay apart.
wxString unanswered_id(int hop, const wxString& after)
{
    return wxString::Format("?%d<", hop) + after;
}

namespace {

struct graph_builder {
    flow_graph graph;
    std::set<wxString> ids;

    void add_node(const wxString& id, int hop, bool answered)
    {
        // A router that answers at several hops stays one node, with the hop it was first seen at.
        if (ids.insert(id).second) graph.nodes.push_back({id, hop, answered});
    }

    void add_link(int hop, const wxString& from, const wxString& to)
    {
        // The hop is part of the match, so the same pair of routers at another hop gets a link of
        // its own.
        auto at = std::find_if(graph.links.begin(), graph.links.end(), [&](const flow_link& link) {
            return link.hop == hop && link.from == from && link.to == to;
        });
        if (at == graph.links.end())
            graph.links.push_back({hop, from, to, 1});
        else
            ++at->flows;
    }
};

}  // namespace

namespace {

// The router of every flow at every hop up to `end` (empty: none known).
std::map<probe_flow, std::vector<wxString>> routers_per_flow(const std::vector<flow_routes>& hops,
                                                             int end)
{
    // Each path has end + 1 entries so that it can be indexed by hop; entry 0 stays empty. All
    // flows are collected first, because a flow missing at one hop still needs its entry there.
    std::map<probe_flow, std::vector<wxString>> per_flow;
    for (int hop = 1; hop <= end; ++hop)
        for (const flow_router& f : hops[hop].flows())
            per_flow.emplace(f.flow, std::vector<wxString>(end + 1));
    for (int hop = 1; hop <= end; ++hop) {
        const std::vector<wxString> routers = hops[hop].routers();
        for (auto& [flow, path] : per_flow) path[hop] = router_for(hops[hop], routers, flow);
    }
    return per_flow;
}

// Where a flow's walk stands: the node it was at, the last router it
// answered from.
struct flow_walk {
    wxString node;
    wxString router;
};

}  // namespace

flow_graph graph_of_flows(const wxString& local, const std::vector<flow_routes>& hops, int end)
{
    graph_builder builder;
    // hops[0] is a placeholder, so the last usable hop is size - 1; an empty vector gives -1 and
    // no loop runs.
    end = std::min(end, static_cast<int>(hops.size()) - 1);
    if (!local.empty()) builder.add_node(local, 0, true);
    const std::map<probe_flow, std::vector<wxString>> paths = routers_per_flow(hops, end);
    // Each flow's last hop with a router: nothing is drawn beyond it.
    std::map<probe_flow, int> last_known;
    for (const auto& [flow, path] : paths)
        for (int hop = end; hop >= 1 && last_known.count(flow) == 0; --hop)
            if (!path[hop].empty()) last_known[flow] = hop;
    // A flow has an entry only while its walk is unbroken; without one, its next node gets no
    // incoming link.
    std::map<probe_flow, flow_walk> at;
    if (!local.empty())
        for (const auto& entry : paths) at[entry.first] = {local, local};
    for (int hop = 1; hop <= end; ++hop)
        for (const auto& [flow, path] : paths) {
            // Trailing silence is left out: there is no later answer to draw a link to.
            if (last_known[flow] < hop) continue;
            const wxString& router = path[hop];
            auto seen = at.find(flow);
            if (router.empty() && seen != at.end() && flow.id != 0) {
                at.erase(seen);  // perhaps never sent here
                continue;
            }
            if (router.empty() && seen == at.end()) continue;  // before its first answer
            // Flow 0 answered by A at hop 1 and B at hop 4 runs A, "?2<A", "?3<A", B. The router
            // is carried through the silent hops, so each id names the last one that answered and
            // not the node before.
            const wxString node = router.empty() ? unanswered_id(hop, seen->second.router) : router;
            builder.add_node(node, hop, !router.empty());
            if (seen != at.end()) builder.add_link(hop - 1, seen->second.node, node);
            const wxString last_router = router.empty() ? seen->second.router : router;
            at[flow] = {node, last_router};
        }
    return builder.graph;
}
