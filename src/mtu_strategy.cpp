/*
 * Runs the path MTU search as a state machine that the caller drives through next(), sent() and
 * answered(). next() hands out either probes to send or a time to wait until, and moves the phase
 * from burst to path to search to done. sent() starts the clock for what just left, so it has to
 * follow each step that carries probes before next() is asked again. answered() gathers the
 * destination's hop and the slowest round trip from the burst, then fills got_, which
 * search_step() passes to mtu_search once the step is complete or its wait is over.
 */
#include "mtu_strategy.h"

#include <algorithm>

#include "decimal_text.h"
#include "findings.h"
#include "probe_constants.h"
#include "probe_schedule.h"
#include "probe_sized.h"

namespace {

// Every IPv6 link carries packets of this size.
constexpr int ipv6_minimum_mtu = 1280;

}  // namespace

void path_mtu_strategy::step_answers::take(const reply& answer)
{
    // Stragglers from an earlier step carry lower rounds and are dropped here. The round gives the
    // TTL: with first_round 5 and first_ttl 1, an answer to round 7 belongs to TTL 3.
    if (answer.round < first_round || answer.round > last_round) return;
    const size_t ttl = static_cast<size_t>(first_ttl + answer.round - first_round);
    if (ttl >= expired.size() || expired[ttl] || refused[ttl]) return;
    if (answer.kind == reply_kind::tcp_answer) {
        reached = true;
    } else if (answer.kind == reply_kind::tcp_time_exceeded) {
        expired[ttl] = true;
    } else if (answer.kind == reply_kind::tcp_unreachable &&
               (answer.code == icmp_fragmentation_needed_code ||
                answer.code == icmpv6_packet_too_big_code)) {
        too_big = true;
        refused[ttl] = true;
        reported_mtu = answer.next_hop_mtu;
    } else {
        return;
    }
    ++answered;
}

bool path_mtu_strategy::step_answers::complete(const mtu_search::step& s) const
{
    // A time exceeded does not settle a size probe, which then waits out its time and counts as
    // silent. A locate step over TTLs 1 to 4 needs four counted answers.
    if (s.what == mtu_search::step::action::probe) return reached || too_big;
    return answered >= s.last_ttl - s.first_ttl + 1;
}

path_mtu_strategy::path_mtu_strategy(bool ipv6, int link_mtu) : ipv6_(ipv6), link_mtu_(link_mtu) {}

measurement_step path_mtu_strategy::next(int64_t now_us)
{
    measurement_step step;
    switch (phase_) {
    case phase::burst:
        // The phase changes before the burst leaves, so that sent() sees path and sets the give-up
        // time.
        phase_ = phase::path;
        step.list = burst_list();
        return step;
    case phase::path: return wait_for_path(now_us);
    case phase::search: return search_step(now_us);
    case phase::done: break;
    }
    step.until_us = now_us;
    return step;
}

void path_mtu_strategy::sent(const probe_list&, int64_t at_us)
{
    if (phase_ == phase::path) {
        give_up_us_ = at_us + mtu_path_wait_us;
    } else if (phase_ == phase::search) {
        step_out_ = true;
        step_until_us_ = at_us + step_wait_us_;
    }
}

std::vector<int> path_mtu_strategy::answered(const reply& answer, int64_t now_us)
{
    // Sized answers steer the search but return no rounds to the caller, and neither do burst
    // answers that arrive once the search has begun.
    if (phase_ == phase::search && step_out_) got_.take(answer);
    if (phase_ != phase::path) return {};
    slowest_us_ = std::max(slowest_us_, round_trip_us(answer.rtt_ms));
    if (answer.kind == reply_kind::tcp_answer) {
        // Probes with larger TTLs reach the destination too, in whatever order, so the smallest
        // hop is kept: answers from 9 and then 8 give 8.
        if (destination_hop_ == 0 || answer.hop < destination_hop_) destination_hop_ = answer.hop;
        if (destination_at_us_ == 0) destination_at_us_ = now_us;
    }
    return {0};
}

measurement_step path_mtu_strategy::wait_for_path(int64_t now_us)
{
    const int64_t settled = destination_at_us_ + mtu_path_settle_us;
    // The give-up time also cuts the settling short: a destination first heard 2.9 s after the
    // burst leaves the other hops 0.1 s, not 0.3 s.
    if (now_us < give_up_us_ && (destination_at_us_ == 0 || now_us < settled)) {
        measurement_step step;
        step.until_us = std::min(give_up_us_, now_us + mtu_slice_us);
        if (destination_at_us_ != 0) step.until_us = std::min(step.until_us, settled);
        return step;
    }
    if (destination_hop_ == 0) {
        log("Path MTU : not searched, the destination did not answer the TCP probes");
        phase_ = phase::done;
        measurement_step step;
        step.until_us = now_us;
        return step;
    }
    // Nothing larger than this machine's own link carries is sent.
    const int ceiling = link_mtu_ > 0 ? std::min(link_mtu_, sized_probe_max) : sized_probe_max;
    search_.emplace(ipv6_ ? ipv6_minimum_mtu : sized_probe_min(false), ceiling, destination_hop_);
    // A slowest answer of 40 ms gives 160 ms, raised to 250 ms; 100 ms gives 400 ms; 600 ms gives
    // 2.4 s, cut to 2 s.
    step_wait_us_ = std::clamp(4 * slowest_us_, mtu_min_step_wait_us, mtu_max_step_wait_us);
    search_started_us_ = now_us;
    phase_ = phase::search;
    return search_step(now_us);
}

measurement_step path_mtu_strategy::search_step(int64_t now_us)
{
    measurement_step step;
    if (step_out_) {
        if (!got_.complete(step_)) {
            if (now_us < step_until_us_) {
                step.until_us = std::min(step_until_us_, now_us + mtu_slice_us);
                return step;
            }
            // What was captured while the engine waited for the processor
            // past the wait still counts: the answers came in time.
            if (!looked_late_) {
                // Only one extra slice is granted per step; the flag is cleared when the next step
                // is built.
                looked_late_ = true;
                step.until_us = now_us + mtu_slice_us;
                return step;
            }
        }
        conclude_step();
    }
    step_ = search_->next();
    if (step_.what == mtu_search::step::action::done) {
        finish(now_us);
        step.until_us = now_us;
        return step;
    }
    got_ = step_answers{};
    // take() ignores TTLs outside these vectors, so they must be sized before answers arrive.
    got_.expired.assign(hop_capacity, false);
    got_.refused.assign(hop_capacity, false);
    got_.first_round = round_ + 1;
    got_.first_ttl = step_.first_ttl;
    step.list.matching = probe_matching::rounds;
    for (int ttl = step_.first_ttl; ttl <= step_.last_ttl; ++ttl) {
        // Each TTL gets a round of its own, which is what lets take() tell the hops apart. round_
        // starts at 1, so the first sized probe is round 2.
        const probe_list one = sized_list(++round_, step_.size, ttl, ttl);
        step.list.probes.insert(step.list.probes.end(), one.probes.begin(), one.probes.end());
    }
    got_.last_round = round_;
    looked_late_ = false;
    return step;
}

void path_mtu_strategy::conclude_step()
{
    // Cleared first so that the next step's probes are not judged until sent() reports them.
    step_out_ = false;
    if (step_.what == mtu_search::step::action::probe)
        search_->probed(step_.size,
                        got_.reached   ? mtu_answer::reached
                        : got_.too_big ? mtu_answer::too_big
                                       : mtu_answer::silent,
                        got_.reported_mtu);
    else
        search_->located(got_.expired, got_.refused);
}

void path_mtu_strategy::finish(int64_t now_us)
{
    phase_ = phase::done;
    const path_mtu_result found = search_->result();
    measurement_event event;
    event.kind = measurement_event::what::path_mtu;
    event.mtu = found;
    report(event);
    if (const auto said = path_mtu_finding(found))
        log("Path MTU : " + std::string(said->text.utf8_str()));
    else
        log("Path MTU : packets of " + std::to_string(found.mtu) +
            " bytes reach the destination");
    // The time runs from the end of the path wait, so the burst is not included.
    log("Path MTU search : " + std::to_string(found.probes) + " probes in " +
        fixed_decimals(static_cast<double>(now_us - search_started_us_) / 1e6, 3) + " s");
}
