/*
 * Chooses the flows to keep watching and then doles out their probes round by round.
 * plan_branches() sorts the hops before the destination into split and shared ones, lists what
 * each flow passes, and picks flows greedily until nothing new is added or the limit is reached.
 * branch_schedule turns that plan into slots, one per flow and hop, and round() sends those that
 * the routers' credit can pay for, beside the destination-bound probes, which cost no credit.
 * Credit and the round of each slot's last probe carry over between calls, so rounds must be asked
 * for once each and in rising order.
 */
#include "branch_plan.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

using link_key = std::tuple<int, wxString, wxString>;

// Gives -1 for an empty list, so the loops that start at first_hop do not run.
int last_index(const std::vector<flow_routes>& hops)
{
    return std::min(static_cast<int>(hops.size()) - 1, last_hop);
}

bool watchable(const probe_flow& flow) { return flow.kind == probe_kind::tcp && flow.id != 0; }

// The routers the discovery's flows reached at a hop, other than the
// destination, in the flows' order.
std::vector<wxString> routers_before(const flow_routes& at, const wxString& destination)
{
    std::vector<wxString> found;
    for (const flow_router& r : at.flows())
        if (watchable(r.flow) && r.address != destination &&
            std::find(found.begin(), found.end(), r.address) == found.end())
            found.push_back(r.address);
    return found;
}

// A link is keyed by its hop as well as its two addresses, so the same pair of routers met at
// another hop counts as a separate link.
struct coverage {
    std::set<std::pair<int, wxString>> routers;
    std::set<link_key> links;
    size_t size() const { return routers.size() + links.size(); }
};

// What one flow passes of the routers and links to be kept in sight.
coverage covered_by(uint16_t flow, const std::vector<flow_routes>& hops,
                    const std::vector<bool>& split)
{
    coverage c;
    const probe_flow f{probe_kind::tcp, flow};
    for (int hop = first_hop; hop <= last_index(hops); ++hop) {
        const wxString here = hops[hop].router_of(f);
        // A silent hop breaks the chain: neither the link into it nor the link out of it can be
        // counted.
        if (here.empty()) continue;
        if (split[hop]) c.routers.insert({hop, here});
        // A link matters when either end is split; one between two shared hops is passed by the
        // flows anyway and would add nothing. The range check comes first, so that hops is not
        // read past its end.
        if (hop + 1 > last_index(hops) || !(split[hop] || split[hop + 1])) continue;
        const wxString next = hops[hop + 1].router_of(f);
        if (!next.empty()) c.links.insert(link_key{hop, here, next});
    }
    return c;
}

// Counts what the flow would newly bring into sight, so things already covered by chosen flows do
// not raise its rank.
size_t added(const coverage& c, const coverage& seen)
{
    size_t n = 0;
    for (const auto& r : c.routers) n += seen.routers.count(r) == 0 ? 1 : 0;
    for (const auto& l : c.links) n += seen.links.count(l) == 0 ? 1 : 0;
    return n;
}

// The first hop at which the flow met the destination; 0 when it never did.
int destination_hop_of(uint16_t flow, const std::vector<flow_routes>& hops,
                       const wxString& destination)
{
    for (int hop = first_hop; hop <= last_index(hops); ++hop)
        if (hops[hop].router_of({probe_kind::tcp, flow}) == destination) return hop;
    return 0;
}

}  // namespace

branch_plan plan_branches(const std::vector<flow_routes>& hops, const wxString& destination,
                          size_t flow_limit)
{
    branch_plan plan;
    const int last = last_index(hops);
    if (last < first_hop) return plan;
    // The hop where the nearest flow met the destination ends the path;
    // beyond it no router is on the way.
    int end = last + 1;
    std::set<uint16_t> candidates;
    for (int hop = first_hop; hop <= last; ++hop)
        for (const flow_router& r : hops[hop].flows()) {
            if (!watchable(r.flow)) continue;
            candidates.insert(r.flow.id);
            if (r.address == destination) end = std::min(end, hop);
        }
    std::vector<bool> split(static_cast<size_t>(last) + 2, false);
    for (int hop = first_hop; hop <= last && hop < end; ++hop) {
        const size_t routers = routers_before(hops[hop], destination).size();
        if (routers > 1) {
            split[hop] = true;
            plan.split_hops.push_back(hop);
        } else if (routers == 1) {
            plan.shared_hops.push_back(hop);
        }
    }

    std::map<uint16_t, coverage> of_flow;
    coverage all;
    for (uint16_t flow : candidates) {
        of_flow[flow] = covered_by(flow, hops, split);
        all.routers.insert(of_flow[flow].routers.begin(), of_flow[flow].routers.end());
        all.links.insert(of_flow[flow].links.begin(), of_flow[flow].links.end());
    }
    coverage seen;
    std::vector<uint16_t> chosen;
    // Candidates are walked in rising flow number and only a strictly larger gain replaces the
    // best, so when flows 3 and 5 both add four items, flow 3 wins.
    while (chosen.size() < flow_limit && seen.size() < all.size()) {
        uint16_t best = 0;
        size_t best_added = 0;
        for (const auto& [flow, c] : of_flow) {
            if (std::find(chosen.begin(), chosen.end(), flow) != chosen.end()) continue;
            const size_t n = added(c, seen);
            if (n > best_added) {
                best = flow;
                best_added = n;
            }
        }
        if (best_added == 0) break;
        chosen.push_back(best);
        seen.routers.insert(of_flow[best].routers.begin(), of_flow[best].routers.end());
        seen.links.insert(of_flow[best].links.begin(), of_flow[best].links.end());
    }
    // Without a split there is nothing to cover and the loop above picks no flow, so the lowest
    // candidate is taken to watch the path.
    if (chosen.empty() && !candidates.empty() && flow_limit > 0) chosen.push_back(*candidates.begin());
    plan.uncovered = static_cast<int>(all.size() - seen.size());

    // A flow that never met the destination borrows the nearest hop at which another flow did. If
    // that is 7, its probe goes out with TTL 9, capped at last_hop; if no flow met the
    // destination, 0 means no such probe.
    const int path_end = end <= last ? end : 0;
    for (uint16_t flow : chosen) {
        const int met = destination_hop_of(flow, hops, destination);
        const int reach = met > 0 ? met : path_end;
        plan.flows.push_back({flow, reach > 0 ? std::min(last_hop, reach + watch_end_margin) : 0});
    }
    return plan;
}

// A negative interval counts as 0, and the result is at least 1 ms, so that credit still grows
// each round.
branch_schedule::branch_schedule(branch_plan plan, double interval_s)
    : plan_(std::move(plan)),
      interval_ms_(std::max(1L, std::lround(std::max(0.0, interval_s) * 1000.0)))
{
    if (plan_.flows.empty()) return;
    // Shared hops come first, so they lead while slots are tied on their last round. The early
    // return above is needed because front() requires a flow.
    for (int hop : plan_.shared_hops) slots_.push_back({plan_.flows.front().flow, hop, 0});
    for (const watched_flow& f : plan_.flows)
        for (int hop : plan_.split_hops) slots_.push_back({f.flow, hop, 0});
}

// The routers a probe of this slot may make answer. A flow not yet seen at the hop could reach any
// router known there, so each of them is charged; an empty result makes round() skip the slot.
std::vector<wxString> branch_schedule::charged(const slot& s,
                                               const std::vector<flow_routes>& hops) const
{
    if (s.ttl >= static_cast<int>(hops.size())) return {};
    const wxString known = hops[s.ttl].router_of({probe_kind::tcp, s.flow});
    if (!known.empty()) return {known};
    return routers_before(hops[s.ttl], wxString());
}

probe_list branch_schedule::round(int target, int round, const std::vector<flow_routes>& hops)
{
    probe_list list;
    list.matching = probe_matching::rounds;
    for (const watched_flow& f : plan_.flows)
        if (f.end_ttl > 0)
            list.probes.push_back(probe_id{target, round, f.flow, probe_kind::tcp, f.end_ttl});

    // One probe a second of the interval per router, never saved up beyond
    // one round's worth (or one probe): the bucket a router keeps is its own.
    const long cap = std::max(1000L, interval_ms_);
    // Gathered in a set first, because several slots can charge the same router and it must earn
    // just once per round.
    std::set<wxString> routers;
    for (const slot& s : slots_)
        for (const wxString& r : charged(s, hops)) routers.insert(r);
    for (const wxString& r : routers)
        credit_ms_[r] = std::min(cap, credit_ms_[r] + interval_ms_);

    std::vector<size_t> order(slots_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Slots that have waited longest go first, which keeps the same few from using up a router's
    // credit round after round. The stable sort leaves ties in slot order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return slots_[a].last_round < slots_[b].last_round;
    });
    std::vector<probe_id> routed;
    for (size_t i : order) {
        slot& s = slots_[i];
        const std::vector<wxString> cost = charged(s, hops);
        if (cost.empty()) continue;
        // All or nothing: a probe charged to three routers needs 1000 from each of them. A slot
        // that cannot pay spends nothing and keeps its old last_round, so it moves ahead in later
        // rounds, while the slots after it still get their chance now.
        const bool affordable = std::all_of(cost.begin(), cost.end(), [&](const wxString& r) {
            return credit_ms_[r] >= 1000;
        });
        if (!affordable) continue;
        for (const wxString& r : cost) credit_ms_[r] -= 1000;
        s.last_round = round;
        routed.push_back(probe_id{target, round, s.flow, probe_kind::tcp, s.ttl});
    }
    // Waiting order decided who may send; the list itself goes out in probe_id order, after the
    // destination-bound probes.
    std::sort(routed.begin(), routed.end());
    list.probes.insert(list.probes.end(), routed.begin(), routed.end());
    return list;
}
