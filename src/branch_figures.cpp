/*
 * Keeps running figures for the routers and flows of a multipath watch. branch_round_of lists a
 * round's probes, note_branch_answer fills in answers as they come, and close_round folds the
 * finished round into the totals. Each flow remembers the router last seen at each hop, at first
 * from seed; a lost probe names no router, so that memory decides which one is charged.
 */
#include "branch_figures.h"

#include <algorithm>
#include <cmath>

#include "branch_plan.h"
#include "probe_list.h"

void branch_series::count(bool answered, double rtt_ms)
{
    rtt_figures& f = figures;
    ++f.sent;
    if (answered) {
        ++f.received;
        f.last_ms = rtt_ms;
        f.best_ms = f.received == 1 ? rtt_ms : std::min(f.best_ms, rtt_ms);
        f.worst_ms = f.received == 1 ? rtt_ms : std::max(f.worst_ms, rtt_ms);
        const double delta = rtt_ms - f.mean_ms;
        f.mean_ms += delta / static_cast<double>(f.received);
        // Welford's update: the distance from the old mean times that from the new one adds to the
        // sum of squared deviations, so the mean must change between the two. Times 10 and 20 give
        // mean 15 and 10 * 5 = 50.
        f.squares_ms2 += delta * (rtt_ms - f.mean_ms);
        // Jitter pairs only answers to consecutive probes; a loss between two answers breaks the
        // pair.
        if (previous_answered) {
            f.jitter_sum_ms += std::fabs(rtt_ms - previous_ms);
            ++f.jitter_pairs;
        }
        previous_ms = rtt_ms;
    }
    previous_answered = answered;
}

branch_round branch_round_of(const probe_list& list, const branch_plan& plan, double time_ms)
{
    branch_round r;
    r.time_ms = time_ms;
    for (const probe_id& p : list.probes) {
        if (!probe_in_range(p)) continue;
        r.round = p.round;
        branch_probe probe;
        probe.flow = p.flow;
        probe.ttl = p.ttl;
        probe.to_destination = std::any_of(plan.flows.begin(), plan.flows.end(),
                                           [&](const watched_flow& f) {
                                               return f.flow == p.flow && f.end_ttl == p.ttl;
                                           });
        r.probes.push_back(probe);
    }
    return r;
}

bool note_branch_answer(branch_round& round, uint16_t flow, int ttl, const wxString& address,
                        bool from_destination, double rtt_ms)
{
    for (branch_probe& p : round.probes) {
        if (p.flow != flow || p.ttl != ttl) continue;
        // The first answer stands, so a duplicate cannot replace its time or address.
        if (p.answered) return false;
        p.answered = true;
        p.address = address;
        p.from_destination = from_destination;
        p.rtt_ms = rtt_ms;
        return true;
    }
    return false;
}

void branch_figures::seed(const std::vector<flow_routes>& hops, const wxString& destination,
                          const branch_plan& plan)
{
    // The cast comes before the subtraction, so an empty vector gives -1 and the hop loop does not
    // run.
    const int last = std::min(static_cast<int>(hops.size()) - 1, last_hop);
    for (const watched_flow& f : plan.flows) {
        // At the limit, known flows go on and new ones are ignored. The test has to precede
        // flows_[], which would insert the flow.
        if (flows_.size() >= watch_flow_limit && flows_.count(f.flow) == 0) continue;
        flow_state& flow = flows_[f.flow];
        for (int hop = first_hop; hop <= last; ++hop) {
            const wxString router = hops[hop].router_of({probe_kind::tcp, f.flow});
            if (router.empty() || router == destination) continue;
            flow.at[hop] = router;
            entry(hop, router);
        }
    }
}

// Finds or adds the router's row; null when the hop is full. Adding can move the hop's other rows
// in memory, so use the pointer before the next call.
branch_router* branch_figures::entry(int hop, const wxString& address)
{
    std::vector<branch_router>& at = hops_[hop];
    for (branch_router& r : at)
        if (r.address == address) return &r;
    if (at.size() >= router_limit) return nullptr;
    at.push_back(branch_router{address, {}, {}});
    return &at.back();
}

std::vector<flow_move> branch_figures::close_round(const branch_round& round)
{
    std::vector<flow_move> found;
    for (const branch_probe& p : round.probes) {
        if (p.to_destination || p.ttl < first_hop || p.ttl > last_hop) continue;
        if (flows_.size() >= watch_flow_limit && flows_.count(p.flow) == 0) continue;
        wxString& at = flows_[p.flow].at[p.ttl];
        if (!p.answered) {
            if (branch_router* r = at.empty() ? nullptr : entry(p.ttl, at)) r->own.count(false, 0);
            continue;
        }
        // A branch shorter than the rest: the flow meets the destination
        // here, which says nothing of a router.
        if (p.from_destination) continue;
        // A first sighting is no move. The old router is recorded here before the next line
        // overwrites it.
        if (!at.empty() && at != p.address)
            found.push_back({round.round, round.time_ms, p.ttl, p.flow, at, p.address});
        at = p.address;
        if (branch_router* r = entry(p.ttl, p.address)) r->own.count(true, p.rtt_ms);
    }
    // A second pass, because the first has settled where each flow now runs: a flow that moved
    // this round charges its destination probe to the new router. One lost probe counts against
    // the flow and each router known on its path.
    for (const branch_probe& p : round.probes) {
        // An answer from something other than the destination counts neither as received nor as
        // lost.
        if (!p.to_destination || (p.answered && !p.from_destination)) continue;
        if (flows_.size() >= watch_flow_limit && flows_.count(p.flow) == 0) continue;
        flow_state& flow = flows_[p.flow];
        flow.through.count(p.answered, p.rtt_ms);
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (!flow.at[hop].empty())
                if (branch_router* r = entry(hop, flow.at[hop])) r->through.count(p.answered, p.rtt_ms);
    }
    for (const flow_move& m : found) {
        moves_.push_back(m);
        if (moves_.size() > move_limit) moves_.pop_front();
    }
    ++rounds_;
    return found;
}

// Compares where flows run now, while routers() lists those seen since the start. A hop whose
// flows have merged again is no longer split but keeps its rows.
bool branch_figures::split(int hop) const
{
    if (hop < first_hop || hop > last_hop) return false;
    const wxString* first = nullptr;
    for (const auto& [id, flow] : flows_) {
        const wxString& at = flow.at[hop];
        if (at.empty()) continue;
        if (first == nullptr) first = &at;
        else if (*first != at) return true;
    }
    return false;
}

const std::vector<branch_router>& branch_figures::routers(int hop) const
{
    static const std::vector<branch_router> none;
    if (hop < first_hop || hop > last_hop || hops_[hop].size() < 2) return none;
    return hops_[hop];
}

const branch_router* branch_figures::router(int hop, const wxString& address) const
{
    for (const branch_router& r : routers(hop))
        if (r.address == address) return &r;
    return nullptr;
}

// An empty address matches the flows with no known router at the hop.
std::vector<uint16_t> branch_figures::flows_at(int hop, const wxString& address) const
{
    std::vector<uint16_t> found;
    if (hop < first_hop || hop > last_hop) return found;
    for (const auto& [id, flow] : flows_)
        if (flow.at[hop] == address) found.push_back(id);
    return found;
}

// Null both for an unknown flow and for one whose destination probes have not been counted yet, so
// callers never see figures with nothing sent.
const rtt_figures* branch_figures::flow_through(uint16_t flow) const
{
    const auto it = flows_.find(flow);
    return it == flows_.end() || it->second.through.figures.sent == 0 ? nullptr
                                                                       : &it->second.through.figures;
}
