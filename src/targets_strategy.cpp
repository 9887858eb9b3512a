/*
 * Drives the rounds of a trace of one or more targets and hands their probes out as one list per
 * target. Each call to next() gives out a queued list, a time to wait until, or the end of the
 * trace, and opens and closes rounds on the way. What answered() learns goes into paths_, from
 * which the schedule plans the following rounds. A round's plan stays in plans_ until the round
 * closes, because answered() looks up there who shares an answer. Targets left without a probe in
 * round 1 wait in late_ until a destination has answered or a time limit passes.
 */
#include "targets_strategy.h"

#include <algorithm>

#include "interception.h"

// paths_ takes its size from targets_, since the parameter has been moved from by then; targets_
// must therefore be declared before paths_ in the class.
targets_strategy::targets_strategy(std::vector<int> targets,
                                   const std::vector<ip_address>& destinations, int rounds,
                                   double interval_s, int64_t start_us)
    : targets_(std::move(targets)),
      one_shot_(rounds == 1),
      interval_s_(interval_s),
      paths_(targets_.size()),
      rounds_(rounds, interval_s, start_us, round_close_grace_us, receive_slice_us)
{
    // The destination is stored in the same text form that answered() gives an answer's address,
    // so the two can be compared as strings.
    for (size_t i = 0; i < paths_.size() && i < destinations.size(); ++i)
        paths_[i].destination = address_label(destinations[i]).utf8_string();
}

namespace {

// How long the first round's late targets wait for the first path at most.
constexpr int64_t late_wait_limit_us = 1000000;
// How often they look while they wait.
constexpr int64_t late_slice_us = 5000;

}  // namespace

// Shared and skipped hops have both flags false and add no probe; a target left with no probes at
// all gets no list.
void targets_strategy::queue_list(size_t target, int round, const target_round& hops)
{
    hop_set tcp{}, icmp{};
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        tcp[hop] = hops[hop].tcp;
        icmp[hop] = hops[hop].icmp;
    }
    probe_list list;
    list.matching = probe_matching::rounds;
    add_round(list, static_cast<int>(target), round, tcp, icmp);
    if (!list.probes.empty()) queued_.push_back(std::move(list));
}

void targets_strategy::start_round(int round, int64_t now_us)
{
    const size_t count = targets_.size();
    std::vector<target_round> plan;
    std::vector<size_t> reported;
    if (one_shot_) {
        plan.assign(count, target_round{});
        for (target_round& hops : plan)
            for (int hop = first_hop; hop <= last_hop; ++hop) hops[hop] = {true, true, -1};
    } else {
        plan = schedule_.plan(round, interval_s_, paths_);
        for (size_t t = 0; t < count; ++t) {
            // With three targets and no path known, the schedule gives every hop's turn to target
            // 0 in round 1, so targets 1 and 2 are idle and become late.
            bool idle = round == 1 && count > 1;
            for (int hop = first_hop; idle && hop <= last_hop; ++hop)
                idle = plan[t][hop].skipped();
            (idle ? late_ : reported).push_back(t);
        }
        report_plans(round, plan, reported);
        // Half the interval, capped at one second: an interval of 1 s waits 0.5 s, one of 4 s
        // waits 1 s.
        late_until_us_ =
            now_us + std::min<int64_t>(late_wait_limit_us,
                                       static_cast<int64_t>(interval_s_ * 1e6) / 2);
    }
    for (size_t t = 0; t < count; ++t) queue_list(t, round, plan[t]);
    round_plan opened;
    opened.round = round;
    // Turns shared_from around, from prober to sharers: if target 2 shares hop 5 from target 0,
    // key 0 * hop_capacity + 5 lists target 2. This reads the plan, so it must precede the move
    // below.
    for (size_t t = 0; t < count; ++t)
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (plan[t][hop].shared_from >= 0)
                opened.sharers[static_cast<size_t>(plan[t][hop].shared_from) * hop_capacity +
                               static_cast<size_t>(hop)]
                    .push_back(static_cast<int>(t));
    opened.plan = std::move(plan);
    plans_.push_back(std::move(opened));
}

bool targets_strategy::late_due(int64_t now_us) const
{
    if (late_.empty()) return false;
    return an_end_known_ || now_us >= late_until_us_;
}

void targets_strategy::send_late()
{
    const int round = plans_.empty() ? 1 : plans_.back().round;
    const std::vector<target_round> late = schedule_.late_plans(round, interval_s_, paths_, late_);
    std::vector<target_round>* plan = plans_.empty() ? nullptr : &plans_.back().plan;
    // late[i] belongs to target late_[i]. Replacing the row leaves the round's sharers valid,
    // because a late target's hops were all skipped and shared nothing.
    for (size_t i = 0; i < late_.size() && plan != nullptr; ++i) {
        (*plan)[late_[i]] = late[i];
        queue_list(late_[i], round, late[i]);
    }
    // Late targets were left out of the report at the round's start, so this is their only one,
    // even when they still have nothing to send.
    if (plan != nullptr) report_plans(round, *plan, late_);
    late_.clear();
}

// Each target's skipped and shared hops of a round, as the round starts.
void targets_strategy::report_plans(int round, const std::vector<target_round>& plan,
                                    const std::vector<size_t>& targets)
{
    const size_t count = targets_.size();
    std::vector<hop_set> shared(count, hop_set{});
    // Goes over all targets, not just the reported ones, because a share marks both sides: the hop
    // counts as shared for its prober too.
    for (size_t t = 0; t < count; ++t)
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (plan[t][hop].shared_from >= 0) {
                shared[t][hop] = true;
                shared[plan[t][hop].shared_from][hop] = true;
            }
    for (size_t t : targets) {
        measurement_event event;
        event.kind = measurement_event::what::round_started;
        event.target = targets_[t];
        event.round = round;
        event.planned = true;
        for (int hop = first_hop; hop <= last_hop; ++hop) event.skipped[hop] = plan[t][hop].skipped();
        event.shared = shared[t];
        report(std::move(event));
    }
}

measurement_step targets_strategy::next(int64_t now_us)
{
    measurement_step result;
    if (queued_.empty() && late_due(now_us)) send_late();
    if (!queued_.empty()) {
        result.list = std::move(queued_.front());
        queued_.pop_front();
        return result;
    }
    // Until the first path is known, the late targets' probes are looked
    // for often; the round's schedule waits meanwhile.
    if (!late_.empty()) {
        // Wakes every 5 ms, or sooner if the deadline is nearer, to notice that answered() has set
        // an_end_known_.
        result.until_us = std::min(late_until_us_, now_us + late_slice_us);
        return result;
    }
    // The one-shot burst gets every answer until the trace is stopped.
    if (one_shot_ && burst_sent_) {
        // rounds_ is not asked again, so the round never closes and its plan stays available to
        // answered().
        result.until_us = now_us + receive_slice_us;
        return result;
    }
    for (;;) {
        const probe_step step = rounds_.next(now_us);
        switch (step.what) {
        case probe_step::action::send:
            burst_sent_ = true;
            start_round(step.round, now_us);
            rounds_.sent(step.round, now_us);
            // Gives out the first list just queued, or goes into the late wait if there is none.
            return next(now_us);
        case probe_step::action::close:
            for (int target : targets_) {
                measurement_event event;
                event.kind = measurement_event::what::round_closed;
                event.target = target;
                event.round = step.round;
                event.stamped = false;
                report(std::move(event));
            }
            // Plans are appended as rounds open, so the oldest is in front. Once it is gone,
            // answered() drops further answers to that round.
            if (!plans_.empty() && plans_.front().round == step.round) plans_.pop_front();
            continue;
        case probe_step::action::done:
            done_ = true;
            result.until_us = now_us;
            return result;
        case probe_step::action::wait: result.until_us = step.until_us; return result;
        }
    }
}

void targets_strategy::sent(const probe_list&, int64_t) {}

// Returns the targets the answer counts for, as values of targets_, whereas answer.target and the
// sharers are indexes into it. The prober comes first; an empty result means the answer is
// ignored.
std::vector<int> targets_strategy::answered(const reply& answer, int64_t)
{
    const auto r = std::find_if(plans_.begin(), plans_.end(),
                                [&](const round_plan& p) { return p.round == answer.round; });
    if (r == plans_.end()) return {};
    if (!one_shot_ && !rounds_.counts(answer.round, round_trip_us(answer.rtt_ms))) return {};
    const int count = static_cast<int>(targets_.size());
    if (answer.target < 0 || answer.target >= count) return {};
    if (answer.hop < first_hop || answer.hop > last_hop) return {};
    const std::string address = address_label(answer.address).utf8_string();
    target_path& path = paths_[answer.target];
    path.address[answer.hop] = address;
    path.borrowed[answer.hop] = false;
    if (address == path.destination) {
        an_end_known_ = true;
        // A reply TTL of 0 keeps the distance learned earlier.
        if (answer.reply_ttl > 0) path.distance = return_hops(answer.reply_ttl);
    }
    std::vector<int> posted{targets_[answer.target]};
    // A target that knew another router at the hop does not share it.
    const auto sharing = r->sharers.find(static_cast<size_t>(answer.target) * hop_capacity +
                                         static_cast<size_t>(answer.hop));
    if (sharing == r->sharers.end()) return posted;
    for (int s : sharing->second)
        if (paths_[s].address[answer.hop].empty() || paths_[s].address[answer.hop] == address) {
            // Must run before the address is written, while the empty hop still shows that this
            // target heard nothing itself. A hop where it already had the same address keeps its
            // flag.
            if (paths_[s].address[answer.hop].empty()) paths_[s].borrowed[answer.hop] = true;
            paths_[s].address[answer.hop] = address;
            posted.push_back(targets_[s]);
        }
    return posted;
}
