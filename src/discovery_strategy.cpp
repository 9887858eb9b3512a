/*
 * Decides which flow goes to which TTL and when, from nothing but the times and answers the caller
 * hands in. The caller takes probes from next(), reports them through left_at() and answered(),
 * and sleeps until next_at_us() until done() holds. What they share is the per-TTL state in hops_:
 * next() records a probe as outstanding, and either answered() or settle() removes it, as answered
 * or as lost. A hop's demand comes from the routers seen so far, its pace from a token bucket that
 * grows with them.
 */
#include "discovery_strategy.h"

#include <algorithm>
#include <cmath>

namespace {

// The chance that `probes` flows, each taking one of `routers` routers
// with equal chance, reached fewer than all of them (inclusion-exclusion
// over the routers missed).
double chance_some_missed(int routers, int probes)
{
    double chance = 0.0;
    double choose = 1.0;  // C(routers, missed)
    for (int missed = 1; missed < routers; ++missed) {
        // Builds each binomial from the one before, so no factorial is needed: for 4 routers it
        // runs 4, 6, 4.
        choose = choose * (routers - missed + 1) / missed;
        const double term = choose * std::pow(static_cast<double>(routers - missed) / routers, probes);
        chance += missed % 2 == 1 ? term : -term;
    }
    return chance;
}

}  // namespace

int mda_probes_needed(int routers, double risk)
{
    // Zero routers count as one, so a silent hop gets the same demand. With one router seen and
    // risk 0.05, two routers are tested: 2 * 0.5^n falls to 0.031 at n = 6, so 6 answers are
    // needed; with two seen it takes 11.
    const int next = std::max(1, routers) + 1;
    int probes = next - 1;
    while (chance_some_missed(next, probes) > risk && probes < 10000) ++probes;
    return probes;
}

bool operator==(const flow_probe& a, const flow_probe& b)
{
    return a.ttl == b.ttl && a.flow == b.flow;
}

discovery_strategy::discovery_strategy(int64_t start_us, const discovery_options& options)
    : options_(options)
{
    // max_ttl must be clamped first, because it is the upper bound of the clamp after it.
    options_.max_ttl = std::clamp(options_.max_ttl, first_hop, last_hop);
    options_.first_ttls = std::clamp(options_.first_ttls, first_hop, options_.max_ttl);
    for (hop_state& hop : hops_) {
        hop.tokens = options_.router_burst;
        hop.refilled_us = start_us;
    }
}

bool discovery_strategy::trial_due(const hop_state& hop, int wanted_here) const
{
    // A trial goes out only when the bucket is empty, the hop still wants flows and a whole burst
    // was answered. settle() leaves trial_flow set when a trial is lost, so an unanswered trial is
    // the hop's last.
    return !hop.unpaced && hop.trial_flow == 0 && hop.sent < wanted_here && hop.tokens < 1.0 &&
           hop.answered >= options_.router_burst;
}

bool discovery_strategy::beyond_limit(const std::pair<int64_t, int>& answers, int64_t now_us) const
{
    // With a burst of 6 and a refill of one second, a 7th answer 0.3 s after the first exceeds 6 +
    // 0.3 + 0.5 and shows no such limit; at 0.5 s it would not.
    const double earned = static_cast<double>(now_us - answers.first) /
                          static_cast<double>(options_.router_refill_us);
    // Half an answer's grace for the answers' own delays.
    return static_cast<double>(answers.second) > options_.router_burst + earned + 0.5;
}

int discovery_strategy::capacity(const hop_state& hop) const
{
    return options_.router_burst * std::max<int>(1, static_cast<int>(hop.routers.size()));
}

void discovery_strategy::refill(hop_state& hop, int64_t now_us) const
{
    if (now_us <= hop.refilled_us) return;
    const double routers = std::max<double>(1.0, static_cast<double>(hop.routers.size()));
    // The balance can be below zero after a trial, and that debt is paid off here first. Two
    // routers earn half a token in a quarter of a second at the default refill.
    hop.tokens = std::min<double>(capacity(hop), hop.tokens + routers *
                                                      static_cast<double>(now_us - hop.refilled_us) /
                                                      static_cast<double>(options_.router_refill_us));
    hop.refilled_us = now_us;
}

int discovery_strategy::wanted(const hop_state& hop) const
{
    // Lost probes are not in pending, so they are replaced. With 6 needed, 6 sent, 4 answered, 1
    // outstanding and 1 lost, the result is 7.
    if (hop.closed) return hop.sent;
    const int needed = mda_probes_needed(static_cast<int>(hop.routers.size()), options_.risk);
    const int pending = hop.answered + static_cast<int>(hop.outstanding.size());
    return hop.sent + std::max(0, needed - pending);
}

// A link into or out of a hop of one router is known from the routers
// alone; between two hops of several routers only flows answered at both
// tell which router leads to which, so such a hop also gets the next one's.
int discovery_strategy::target(int ttl, int deepest) const
{
    const hop_state& hop = hops_[ttl];
    int wanted_here = wanted(hop);
    // This can ask a closed hop for more flows, since closing stops only the hop's own demand.
    if (ttl < deepest && hop.routers.size() > 1 && hops_[ttl + 1].routers.size() > 1)
        wanted_here = std::max(wanted_here, wanted(hops_[ttl + 1]));
    return std::min<int>(wanted_here, options_.flow_limit);
}

int discovery_strategy::reach() const
{
    if (destination_ttl_ > 0) return destination_ttl_;
    return highest_answered_;
}

void discovery_strategy::settle(int64_t now_us)
{
    // Expired probes are moved to lost before the closing test, so that test sees current counts.
    // A hop closes on enough answers, on as many losses, or because it lies behind the
    // destination.
    for (int ttl = first_hop; ttl <= options_.max_ttl; ++ttl) {
        hop_state& hop = hops_[ttl];
        for (auto at = hop.outstanding.begin(); at != hop.outstanding.end();) {
            if (now_us - at->second < options_.answer_wait_us) {
                ++at;
                continue;
            }
            ++hop.lost;
            // The trial beyond the burst may go unanswered: that is the limit.
            if (hop.answered > 0 && !hop.silence_noted && ttl <= reach() &&
                at->first != hop.trial_flow) {
                silences_.push_back({ttl, at->first});
                hop.silence_noted = true;
            }
            at = hop.outstanding.erase(at);
        }
        const int needed = mda_probes_needed(static_cast<int>(hop.routers.size()), options_.risk);
        const bool beyond = destination_ttl_ > 0 && ttl > destination_ttl_;
        if (hop.answered >= needed || hop.lost >= needed || beyond) hop.closed = true;
    }
}

bool discovery_strategy::deeper_due(int64_t now_us) const
{
    // Before the first next() both TTL counters are 0, so this holds and next_at_us() asks for a
    // call at once.
    if (destination_ttl_ > 0 || probed_ttl_ >= options_.max_ttl) return false;
    return highest_answered_ >= probed_ttl_ ||
           (highest_answered_ > 0 && now_us - sent_deepest_us_ >= options_.answer_wait_us);
}

void discovery_strategy::send_first_flow(int from_ttl, int to_ttl, int64_t now_us,
                                         std::vector<flow_probe>& probes)
{
    for (int ttl = from_ttl; ttl <= to_ttl; ++ttl) {
        hop_state& hop = hops_[ttl];
        // Sets the count rather than raising it: the range must hold TTLs that were not sent to
        // before.
        hop.sent = 1;
        hop.tokens -= 1;
        hop.outstanding[1] = now_us;
        probes.push_back({ttl, 1});
    }
    probed_ttl_ = to_ttl;
    sent_deepest_us_ = now_us;
}

std::vector<flow_probe> discovery_strategy::next(int64_t now_us)
{
    std::vector<flow_probe> probes;
    if (!started_) {
        started_ = true;
        send_first_flow(first_hop, options_.first_ttls, now_us, probes);
        probes_sent_ += static_cast<int>(probes.size());
        return probes;
    }
    // Settling comes first, so that flows just counted as lost are asked for again in this same
    // call.
    settle(now_us);
    if (deeper_due(now_us)) send_first_flow(probed_ttl_ + 1, options_.max_ttl, now_us, probes);
    const int deepest = std::min(reach(), options_.max_ttl);
    for (int ttl = first_hop; ttl <= deepest; ++ttl) {
        hop_state& hop = hops_[ttl];
        const int wanted_here = target(ttl, deepest);
        refill(hop, now_us);
        // The target stays valid through the loop, as each send raises sent and outstanding alike.
        // Flow numbers follow sent, so flows 1 to sent are used at a TTL without gaps.
        while (hop.sent < wanted_here && may_send(hop)) {
            const auto flow = static_cast<uint16_t>(++hop.sent);
            hop.tokens -= 1.0;
            hop.outstanding[flow] = now_us;
            probes.push_back({ttl, flow});
        }
        if (trial_due(hop, wanted_here)) {
            hop.trial_flow = static_cast<uint16_t>(++hop.sent);
            hop.tokens -= 1.0;
            hop.outstanding[hop.trial_flow] = now_us;
            probes.push_back({ttl, hop.trial_flow});
        }
    }
    probes_sent_ += static_cast<int>(probes.size());
    return probes;
}

void discovery_strategy::left_at(const std::vector<flow_probe>& probes, int64_t now_us)
{
    for (const flow_probe& probe : probes) {
        if (probe.ttl < first_hop || probe.ttl > options_.max_ttl) continue;
        auto at = hops_[probe.ttl].outstanding.find(probe.flow);
        // The wait is only ever moved later. A probe already answered or lost has no entry and is
        // passed over.
        if (at != hops_[probe.ttl].outstanding.end()) at->second = std::max(at->second, now_us);
        if (probe.flow == 1 && probe.ttl == probed_ttl_)
            sent_deepest_us_ = std::max(sent_deepest_us_, now_us);
    }
}

void discovery_strategy::answered(int ttl, uint16_t flow, const std::string& router,
                                  bool destination, int64_t now_us)
{
    if (ttl < first_hop || ttl > options_.max_ttl) return;
    hop_state& hop = hops_[ttl];
    // A second answer, or one arriving after settle() counted the probe as lost, finds no entry
    // and changes nothing.
    if (hop.outstanding.erase(flow) == 0) return;
    ++hop.answered;
    // emplace keeps an existing entry, so the time stays that of the router's first answer while
    // the count grows.
    auto& answers = hop.router_answers.emplace(router, std::make_pair(now_us, 0)).first->second;
    ++answers.second;
    if (beyond_limit(answers, now_us)) hop.unpaced = true;
    // A trial answered within the limit tells nothing yet: another may go.
    if (flow == hop.trial_flow) hop.trial_flow = 0;
    highest_answered_ = std::max(highest_answered_, ttl);
    // The nearest TTL wins, since flows sent with larger TTLs reach the destination too.
    if (destination && (destination_ttl_ == 0 || ttl < destination_ttl_)) destination_ttl_ = ttl;
    if (hop.routers.insert(router).second && hop.routers.size() > 1) {
        // The new router has a burst of its own to give.
        refill(hop, now_us);
        hop.tokens += options_.router_burst;
    }
}

int64_t discovery_strategy::next_at_us(int64_t now_us) const
{
    if (deeper_due(now_us)) return now_us;
    int64_t at = now_us + options_.answer_wait_us;
    const int deepest = std::min(reach(), options_.max_ttl);
    for (int ttl = first_hop; ttl <= options_.max_ttl; ++ttl) {
        const hop_state& hop = hops_[ttl];
        for (const auto& probe : hop.outstanding)
            at = std::min(at, probe.second + options_.answer_wait_us);
        if (ttl > deepest || hop.sent >= target(ttl, deepest)) continue;
        if (may_send(hop) || trial_due(hop, target(ttl, deepest))) return now_us;
        const double routers = std::max<double>(1.0, static_cast<double>(hop.routers.size()));
        // The wait counts from refilled_us, the time the stored tokens belong to. With 0.25
        // tokens, two routers and a refill of one second, the next token is due 375000 us after
        // it.
        const auto refill_us = static_cast<int64_t>(
            std::ceil((1.0 - hop.tokens) * static_cast<double>(options_.router_refill_us) / routers));
        at = std::min(at, std::max(now_us, hop.refilled_us + refill_us));
    }
    return std::max(at, now_us);
}

bool discovery_strategy::done(int64_t now_us)
{
    if (!started_) return false;
    // Without this the last losses would stay outstanding and the hop open. It may also add
    // silences, so take_silences() is worth calling after done().
    settle(now_us);
    const int deepest = reach();
    // Nothing answered yet: done once the first flow had its wait.
    if (deepest == 0) return now_us - sent_deepest_us_ >= options_.answer_wait_us;
    // With the destination unseen, the deeper TTLs must have been sent and had their wait before
    // the path's end is taken as known.
    if (destination_ttl_ == 0 &&
        (probed_ttl_ < options_.max_ttl || now_us - sent_deepest_us_ < options_.answer_wait_us))
        return false;
    for (int ttl = first_hop; ttl <= std::min(deepest, options_.max_ttl); ++ttl) {
        const hop_state& hop = hops_[ttl];
        if (!hop.closed || !hop.outstanding.empty() || hop.sent < target(ttl, deepest))
            return false;
    }
    return true;
}

std::vector<discovery_silence> discovery_strategy::take_silences()
{
    std::vector<discovery_silence> taken;
    taken.swap(silences_);
    return taken;
}
