/*
 * Remembers which router each flow last reached at a hop and answers questions about it: the
 * router of a flow, the distinct routers, the probe kinds a router answered. The entries stay
 * sorted by flow, by kind and then by number, which the binary searches in note() and router_of()
 * rely on. A separate helper counts answers per router in a list of limited length.
 */
#include "flow_routes.h"

#include <algorithm>

bool operator==(const probe_flow& a, const probe_flow& b)
{
    return a.kind == b.kind && a.id == b.id;
}

bool operator!=(const probe_flow& a, const probe_flow& b) { return !(a == b); }

// The sort order of flows_ and of maps keyed by flow; it must agree with operator==, which
// confirms the hits of the binary searches.
bool operator<(const probe_flow& a, const probe_flow& b)
{
    if (a.kind != b.kind) return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    return a.id < b.id;
}

const char* kind_name(probe_kind kind)
{
    return kind == probe_kind::tcp ? "tcp" : kind == probe_kind::icmp ? "icmp" : "udp";
}

const char* kind_label(probe_kind kind)
{
    return kind == probe_kind::tcp ? "TCP" : kind == probe_kind::icmp ? "ICMP" : "UDP";
}

// Returns the former address only when a known flow changes router: noting A and then B returns A
// and keeps B with the new round. A first or repeated answer returns an empty string.
wxString flow_routes::note(const probe_flow& flow, const wxString& address, int round)
{
    const auto at = std::lower_bound(
        flows_.begin(), flows_.end(), flow,
        [](const flow_router& known, const probe_flow& f) { return known.flow < f; });
    if (at == flows_.end() || at->flow != flow) {
        // Inserting at the search position keeps the order. Once the limit is reached new flows
        // are dropped, while known ones are still updated.
        if (flows_.size() < flow_limit) flows_.insert(at, {flow, address, round});
        return wxString();
    }
    wxString before;
    if (at->address != address) before = at->address;
    at->address = address;
    at->round = round;
    return before;
}

wxString flow_routes::router_of(const probe_flow& flow) const
{
    const auto at = std::lower_bound(
        flows_.begin(), flows_.end(), flow,
        [](const flow_router& known, const probe_flow& f) { return known.flow < f; });
    return at != flows_.end() && at->flow == flow ? at->address : wxString();
}

std::vector<wxString> flow_routes::routers() const
{
    // Distinct addresses in the order of the sorted flows, not in the order they answered.
    std::vector<wxString> found;
    for (const flow_router& known : flows_)
        if (std::find(found.begin(), found.end(), known.address) == found.end())
            found.push_back(known.address);
    return found;
}

std::vector<probe_kind> flow_routes::kinds_at(const wxString& address) const
{
    std::vector<probe_kind> kinds;
    for (const flow_router& known : flows_)
        if (known.address == address &&
            std::find(kinds.begin(), kinds.end(), known.flow.kind) == kinds.end())
            kinds.push_back(known.flow.kind);
    return kinds;
}

void count_router_answer(std::vector<router_answers>& routers, const wxString& address,
                         probe_kind kind, size_t limit)
{
    auto at = std::find_if(routers.begin(), routers.end(),
                           [&](const router_answers& r) { return r.address == address; });
    if (at == routers.end()) {
        // A full list ignores new routers but goes on counting those it holds.
        if (routers.size() >= limit) return;
        routers.push_back({address});
        // push_back may move the elements, so the iterator is taken anew.
        at = routers.end() - 1;
    }
    ++(kind == probe_kind::tcp ? at->tcp : at->icmp);
}
