/*
 * Turns a clock reading into the next step of a measurement: a list of probes to send, or a time
 * to wait until. The one-shot strategy remembers just whether its burst is still pending. The
 * rounds strategy leaves the timing to its round schedule, which hears of departures through sent
 * and is asked by answered whether an answer still counts.
 */
#include "round_strategies.h"

#include "decimal_text.h"
#include "round_statistics.h"

measurement_step one_shot_strategy::next(int64_t now_us)
{
    measurement_step step;
    // A strategy built with send false skips this branch from the start and just waits, one
    // receive slice at a time.
    if (pending_) {
        pending_ = false;
        step.list = burst_list();
        return step;
    }
    step.until_us = now_us + receive_slice_us;
    return step;
}

std::string rounds_warning(double interval_s)
{
    if (!routers_may_limit(interval_s)) return std::string();
    return "Rounds every " + fixed_decimals(interval_s, 3) +
           " s : routers that limit their ICMP answers to about one a second may show loss "
           "that is not on the path";
}

rounds_strategy::rounds_strategy(int rounds, double interval_s, int64_t start_us)
    : schedule_(rounds, interval_s, start_us, round_close_grace_us, receive_slice_us)
{
    // Asks the schedule for its interval instead of using the parameter, so the warning names the
    // interval the rounds run at.
    const std::string warning = rounds_warning(schedule_.interval_s());
    if (!warning.empty()) log(warning);
}

measurement_step rounds_strategy::next(int64_t now_us)
{
    measurement_step result;
    // A close step gives the caller nothing to do, so the schedule is asked again with the same
    // now_us.
    for (;;) {
        const probe_step step = schedule_.next(now_us);
        measurement_event event;
        event.round = step.round;
        switch (step.what) {
        case probe_step::action::send:
            event.kind = measurement_event::what::round_started;
            report(event);
            result.list = round_list(step.round, step.kinds);
            return result;
        case probe_step::action::close:
            event.kind = measurement_event::what::round_closed;
            report(event);
            continue;
        case probe_step::action::done:
            done_ = true;
            result.until_us = now_us;
            return result;
        case probe_step::action::wait: result.until_us = step.until_us; return result;
        }
    }
}

void rounds_strategy::sent(const probe_list& list, int64_t at_us)
{
    // The first probe's round stands for the whole list.
    if (!list.probes.empty()) schedule_.sent(list.probes.front().round, at_us);
}

std::vector<int> rounds_strategy::answered(const reply& answer, int64_t)
{
    if (!schedule_.counts(answer.round, round_trip_us(answer.rtt_ms))) return {};
    return {0};
}
