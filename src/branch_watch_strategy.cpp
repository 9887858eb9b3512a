/*
 * Runs a measurement in two phases: a discovery that finds which router each flow reaches, then a
 * watch that sends the chosen flows in rounds. While discovery_ exists, calls are passed on to it
 * and its events are forwarded; done() is where the phase changes, so the caller must keep asking
 * it. In the watch, next() hands out a round, sent() stamps its time, answered() fills it in, and
 * next() reports it once its time is up. hops_ links the phases: the discovery's answers fill it
 * for the plan, and later answers keep it current for the schedule.
 */
#include "branch_watch_strategy.h"

#include <algorithm>

#include "round_statistics.h"

namespace {

wxString text_of(const ip_address& address)
{
    return wxString::FromAscii(address_text(address).c_str());
}

}  // namespace

std::string watch_plan_text(const branch_plan& plan)
{
    std::string text = "Watching " + std::to_string(plan.flows.size()) +
                       (plan.flows.size() == 1 ? " flow" : " flows") + " in rounds: " +
                       std::to_string(plan.split_hops.size()) +
                       (plan.split_hops.size() == 1 ? " hop" : " hops") + " of several branches";
    if (plan.uncovered > 0)
        text += ", " + std::to_string(plan.uncovered) + " routers or links out of sight";
    return text;
}

// hops_ gets its full size at once, because note_route() indexes it by hop without growing it. A
// negative number of rounds becomes 0.
branch_watch_strategy::branch_watch_strategy(const ip_address& destination, double confidence,
                                             int rounds, double interval_s, int64_t start_us)
    : destination_(destination),
      destination_text_(text_of(destination)),
      rounds_(std::max(0, rounds)),
      interval_s_(round_interval_in_range(interval_s)),
      discovery_(std::make_unique<discovery_measurement>(destination, 0, std::string(),
                                                         confidence, start_us)),
      hops_(hop_capacity),
      start_us_(start_us)
{
}

void branch_watch_strategy::pass_discovery_events()
{
    if (!discovery_) return;
    for (measurement_event& event : discovery_->take_events()) report(std::move(event));
}

// The range check protects the index into hops_. Flow 0 and answers to probes other than TCP are
// dropped, as the plan watches neither.
void branch_watch_strategy::note_route(const reply& answer)
{
    if (!answer.tcp_reply || answer.flow == 0 || answer.hop < first_hop || answer.hop > last_hop)
        return;
    const wxString address = text_of(answer.address);
    hops_[answer.hop].note({probe_kind::tcp, answer.flow}, address, answer.round);
}

void branch_watch_strategy::start_watch(int64_t now_us)
{
    // The count must be read before the reset destroys the discovery.
    discovery_probes_ = discovery_->probes_sent();
    discovery_.reset();
    const branch_plan plan = plan_branches(hops_, destination_text_);
    // Without a flow there is no schedule or timing; done_ ends the measurement, and next()
    // returns at once.
    if (plan.flows.empty()) {
        log("No flow of the discovery reached a router : there is nothing to watch");
        done_ = true;
        return;
    }
    log(watch_plan_text(plan));
    schedule_.emplace(plan, interval_s_);
    timing_.emplace(rounds_, interval_s_, now_us, round_close_grace_us, receive_slice_us);
}

measurement_step branch_watch_strategy::next(int64_t now_us)
{
    measurement_step result;
    if (discovery_) {
        result = discovery_->next(now_us);
        pass_discovery_events();
        return result;
    }
    if (done_ || !timing_) {
        result.until_us = now_us;
        return result;
    }
    for (;;) {
        // Closing a round produces nothing to send, so the loop goes on until there is a round to
        // send, a time to wait for or the end. One call may therefore report several closed
        // rounds.
        const probe_step step = timing_->next(now_us);
        switch (step.what) {
        case probe_step::action::send: {
            result.list = schedule_->round(0, step.round, hops_);
            // Opened before the probes leave, so that an answer finds its round. The time is 0
            // until sent() fills it in.
            open_[step.round] = branch_round_of(result.list, schedule_->plan(), 0.0);
            return result;
        }
        case probe_step::action::close: {
            measurement_event closed;
            closed.kind = measurement_event::what::branch_round;
            closed.round = step.round;
            const auto it = open_.find(step.round);
            if (it != open_.end()) {
                closed.watch = std::move(it->second);
                open_.erase(it);
            }
            // A round that was not open is still reported, with no probes, and needs its number
            // set here.
            closed.watch.round = step.round;
            report(std::move(closed));
            continue;
        }
        case probe_step::action::done:
            done_ = true;
            result.until_us = now_us;
            return result;
        case probe_step::action::wait: result.until_us = step.until_us; return result;
        }
    }
}

void branch_watch_strategy::sent(const probe_list& list, int64_t at_us)
{
    if (discovery_) {
        discovery_->sent(list, at_us);
        pass_discovery_events();
        return;
    }
    if (list.probes.empty() || !timing_) return;
    // The first probe speaks for the list, because the schedule gives all probes of a list the
    // same round.
    const int round = list.probes.front().round;
    timing_->sent(round, at_us);
    watch_probes_ += static_cast<int>(list.probes.size());
    const auto it = open_.find(round);
    // Counted from the start of the discovery, not of the watch: with a start at 2,000,000 us, a
    // round sent at 5,500,000 us gets 3500 ms.
    if (it != open_.end()) it->second.time_ms = static_cast<double>(at_us - start_us_) / 1000.0;
}

std::vector<int> branch_watch_strategy::answered(const reply& answer, int64_t now_us)
{
    if (discovery_) {
        std::vector<int> posted = discovery_->answered(answer, now_us);
        pass_discovery_events();
        // Noted here as well as in the discovery, since hops_ is what the plan will be made from.
        note_route(answer);
        return posted;
    }
    if (!timing_ || answer.flow == 0 || !answer.tcp_reply) return {};
    // An answer that timing no longer counts is dropped, and so is one whose round has been closed
    // and removed from open_.
    if (!timing_->counts(answer.round, round_trip_us(answer.rtt_ms))) return {};
    const auto it = open_.find(answer.round);
    if (it == open_.end()) return {};
    const bool reached = answer.address == destination_;
    // A second answer to the same probe, or one to a probe the round did not send, is refused here
    // and so cannot change the flow's route either.
    if (!note_branch_answer(it->second, answer.flow, answer.hop, text_of(answer.address), reached,
                            answer.rtt_ms))
        return {};
    // An answer from the destination leaves the hop's last known router in place, so the schedule
    // goes on charging that router.
    if (!reached) note_route(answer);
    // The round's answers reach the session with the round's close.
    return {};
}

// The watch needs nothing here: its waiting times are worked out afresh by timing_ in next().
void branch_watch_strategy::waited(int64_t now_us)
{
    if (discovery_) {
        discovery_->waited(now_us);
        pass_discovery_events();
    }
}

bool branch_watch_strategy::done(int64_t now_us)
{
    if (done_) return true;
    if (!discovery_) return false;
    const bool finished = discovery_->done(now_us);
    // The last events must be fetched before start_watch() destroys the discovery. The result is
    // read from done_ afterwards, as start_watch() sets it when there is nothing to watch.
    pass_discovery_events();
    if (finished) start_watch(now_us);
    return done_;
}
