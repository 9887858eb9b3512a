// The engine's one loop over a measurement: it asks the strategy what to
// send and when, paces every list through the trace's one token bucket,
// sends through the prober, receives until the strategy's deadline, and
// posts the answers the strategy accepts, and what it reports, to the
// sessions.
#include <algorithm>

#include "pathfinch.h"

// Both kinds of wait come through here, the step's deadline and the pacing, so the strategy hears
// of answers in either. False means the prober could not receive, which the callers turn into the
// end of the measurement.
bool pathfinch::receive_until(measurement_strategy& strategy, int64_t until_us,
                              const prober::log_sink& log)
{
    // The strategy judges by the steady clock, read as the answer is handled, while the sessions
    // get the capture's own time; one answer can be posted to several targets or to none.
    const prober::answer_sink on_answer = [&](const reply& answer, int64_t capture_us) {
        for (int target : strategy.answered(answer, steady_us()))
            post_answer(answer, capture_us, target);
    };
    const bool ok = prober_->receive(until_us, on_answer, log);
    // Told after a failed receive too, and after a wait for the pacing, not just after a wait that
    // next() asked for.
    strategy.waited(steady_us());
    return ok;
}

bool pathfinch::send_paced(measurement_strategy& strategy, const probe_list& asked,
                           const prober::log_sink& log)
{
    // A trace with a UDP port sends a UDP probe beside each hop of its
    // bursts and rounds (discoveries send TCP flows only).
    const probe_list list = asked.matching == probe_matching::flows || !strategy.udp_beside()
                                ? asked
                                : with_udp(asked, trace_udp_port);
    // Counted after the UDP probes were added, so that they are charged to the bucket as well.
    const int probes = static_cast<int>(list.probes.size());
    for (;;) {
        // The time is read anew on each pass: a receive can end before its deadline, and the list
        // must then go on waiting.
        const int64_t now = steady_us();
        const int64_t ready = pacer->ready_at(probes, now);
        if (ready <= now || stop_requested) break;
        if (!receive_until(strategy, ready, log)) return false;
        if (!post_events(strategy, log)) return false;
    }
    // One reading, taken after the wait, serves the bucket and the strategy: a list asked for at
    // 100 and held until 400 counts as sent at 400.
    const int64_t at = steady_us();
    pacer->take(probes, at);
    prober_->send(list, log);
    // Told before the next receive, where answers come from, so the strategy knows the list, UDP
    // probes included, before it meets an answer to it.
    strategy.sent(list, at);
    return true;
}

bool pathfinch::post_events(measurement_strategy& strategy, const prober::log_sink& log)
{
    for (measurement_event& event : strategy.take_events()) {
        switch (event.kind) {
        case measurement_event::what::log: post_log_line(wxString::FromUTF8(event.text.c_str())); break;
        case measurement_event::what::round_started:
            if (event.planned)
                post_round_plan(event.round, event.target, event.skipped, event.shared);
            else
                post_round(true, event.round);
            break;
        case measurement_event::what::round_closed:
            if (event.stamped) {
                post_round(false, event.round);
            } else {
                report item;
                item.kind = report::what::round_closed;
                item.trace = trace;
                item.target = event.target;
                item.round = event.round;
                post(std::move(item));
            }
            break;
        case measurement_event::what::branch_round: {
            report item;
            item.kind = report::what::branch_round;
            item.trace = trace;
            item.target = event.target;
            item.round = event.round;
            item.watch = std::move(event.watch);
            post(std::move(item));
            break;
        }
        case measurement_event::what::open_target:
            // After a stop no further target is opened; the events behind this one are dropped
            // with it.
            if (stop_requested) return true;
            destination = destination_of_target(event.target);
            if (!prober_->open(destination, trace_port, log)) return false;
            post_local_row(event.target);
            break;
        case measurement_event::what::path_mtu: {
            report item;
            item.kind = report::what::path_mtu;
            item.trace = trace;
            item.mtu = event.mtu;
            post(std::move(item));
            break;
        }
        }
    }
    return true;
}

trace_end pathfinch::run_measurement(measurement_strategy& strategy, const prober::log_sink& log)
{
    pacer = std::make_unique<probe_pacer>(max_pps_, steady_us());
    while (!stop_requested) {
        const int64_t now = steady_us();
        // Asked before the events are posted but acted on after: what the strategy reports as it
        // ends must still go out before the trace does.
        const bool done = strategy.done(now);
        if (!post_events(strategy, log)) return trace_end::could_not_run;
        if (done) return trace_end::complete;
        if (stop_requested) break;
        const measurement_step step = strategy.next(now);
        if (!post_events(strategy, log)) return trace_end::could_not_run;
        // A strategy that ended in next() says so at once.
        if (step.list.probes.empty() && step.until_us <= now && strategy.done(now)) continue;
        if (!step.list.probes.empty()) {
            if (!send_paced(strategy, step.list, log)) return trace_end::could_not_run;
            if (strategy.probes_sent() > 0) probes_sent_ = strategy.probes_sent();
            // No receive here: next() is asked at once and gives either more to send or the
            // deadline to wait for.
            continue;
        }
        if (!receive_until(strategy, step.until_us, log)) return trace_end::could_not_run;
        if (!post_events(strategy, log)) return trace_end::could_not_run;
    }
    return trace_end::stopped;
}
