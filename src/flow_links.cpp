/*
 * Gathers the flows seen at either of two neighbouring hops, resolves each to a router at both
 * ends and counts the flows per pair of routers. A flow with an end that stays unknown adds no
 * link.
 */
#include "flow_links.h"

#include <algorithm>

namespace {

// The router `flow` reached at a hop, or the hop's only router.
wxString router_for(const flow_routes& routes, const std::vector<wxString>& routers,
                    const probe_flow& flow)
{
    const wxString router = routes.router_of(flow);
    // With no router or several here, an unanswered flow stays empty, since nothing tells which
    // one it crossed.
    if (!router.empty() || routers.size() != 1) return router;
    return routers.front();
}

}  // namespace

std::vector<flow_link> links_between(int hop, const flow_routes& here, const flow_routes& next)
{
    std::vector<probe_flow> flows;
    for (const flow_router& entry : here.flows()) flows.push_back(entry.flow);
    for (const flow_router& entry : next.flows())
        if (std::find(flows.begin(), flows.end(), entry.flow) == flows.end())
            flows.push_back(entry.flow);
    // Flows known only at the next hop were appended last; sorting restores flow order, which sets
    // the order of the links.
    std::sort(flows.begin(), flows.end());
    const std::vector<wxString> from_routers = here.routers();
    const std::vector<wxString> to_routers = next.routers();
    std::vector<flow_link> links;
    for (const probe_flow& flow : flows) {
        const wxString from = router_for(here, from_routers, flow);
        const wxString to = router_for(next, to_routers, flow);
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
