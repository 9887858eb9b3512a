// The engine's side of a path MTU search: the one-shot trace first, whose
// answers show the path as any one-shot trace's do, then probes of the
// sizes the search names, each step's probes a round of their own, until
// it knows the largest packet that reaches the destination and the hop
// where larger ones stop.
#include <algorithm>
#include <vector>

#include "decimal_text.h"
#include "findings.h"
#include "mtu_search.h"
#include "pathfinch.h"
#include "probe_list.h"
#include "probe_schedule.h"
#include "probe_sized.h"

namespace {

// How long a receive runs before the step's answers are looked at again.
constexpr int64_t mtu_slice_us = 5000;
// How long the one-shot trace may take to show the destination, and how
// long the hops below it then get to answer too.
constexpr int64_t path_wait_us = 3000000;
constexpr int64_t path_settle_us = 300000;
// Each step's answers are awaited four times the trace's slowest answer,
// within these bounds: a probe that is not answered by then was dropped.
constexpr int64_t min_step_wait_us = 250000;
constexpr int64_t max_step_wait_us = 2000000;
// Every IPv6 link carries packets of this size.
constexpr int ipv6_minimum_mtu = 1280;

// What one step's probes brought back; its rounds first_round.. in the
// order of their TTLs from first_ttl on.
struct step_answers {
    int first_round = 0;
    int last_round = -1;
    int first_ttl = 0;
    bool reached = false;
    bool too_big = false;
    int reported_mtu = 0;
    std::vector<bool> expired = std::vector<bool>(hop_capacity, false);
    std::vector<bool> refused = std::vector<bool>(hop_capacity, false);
    int answered = 0;

    void take(const reply& answer)
    {
        if (answer.round < first_round || answer.round > last_round)
            return;
        const size_t ttl = static_cast<size_t>(first_ttl + answer.round - first_round);
        if (ttl >= expired.size() || expired[ttl] || refused[ttl])
            return;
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

    bool complete(const mtu_search::step& s) const
    {
        if (s.what == mtu_search::step::action::probe)
            return reached || too_big;
        return answered >= s.last_ttl - s.first_ttl + 1;
    }
};

}  // namespace

trace_end pathfinch::run_path_mtu(const prober::log_sink& log)
{
    int destination_hop = 0;
    int64_t slowest_us = 0;
    int64_t destination_at = 0;
    const prober::answer_sink on_trace_answer = [&](const reply& answer, int64_t capture_us) {
        post_answer(answer, capture_us);
        slowest_us = std::max(slowest_us, round_trip_us(answer.rtt_ms));
        if (answer.kind != reply_kind::tcp_answer)
            return;
        if (destination_hop == 0 || answer.hop < destination_hop)
            destination_hop = answer.hop;
        if (destination_at == 0)
            destination_at = steady_us();
    };
    prober_->send(burst_list(), log);
    const int64_t give_up = steady_us() + path_wait_us;
    for (int64_t now = steady_us(); !stop_requested && now < give_up; now = steady_us()) {
        if (destination_at != 0 && now >= destination_at + path_settle_us)
            break;
        if (!prober_->receive(std::min(give_up, now + mtu_slice_us), on_trace_answer, log))
            return trace_end::could_not_run;
    }
    if (stop_requested)
        return trace_end::stopped;
    if (destination_hop == 0) {
        post_log_line("Path MTU : not searched, the destination did not answer the TCP probes");
        return trace_end::complete;
    }

    // Nothing larger than this machine's own link carries is sent.
    const int link_mtu = prober_->link_mtu();
    const int ceiling = link_mtu > 0 ? std::min(link_mtu, sized_probe_max) : sized_probe_max;
    mtu_search search(destination.v6 ? ipv6_minimum_mtu : sized_probe_min(false), ceiling,
                      destination_hop);
    const int64_t wait_us = std::clamp(4 * slowest_us, min_step_wait_us, max_step_wait_us);
    const int64_t search_started = steady_us();
    int round = 1;
    while (!stop_requested) {
        const mtu_search::step s = search.next();
        if (s.what == mtu_search::step::action::done)
            break;
        step_answers got;
        got.first_round = round + 1;
        got.first_ttl = s.first_ttl;
        probe_list list;
        list.matching = probe_matching::rounds;
        for (int ttl = s.first_ttl; ttl <= s.last_ttl; ++ttl) {
            const probe_list one = sized_list(++round, s.size, ttl, ttl);
            list.probes.insert(list.probes.end(), one.probes.begin(), one.probes.end());
        }
        got.last_round = round;
        const prober::answer_sink on_answer = [&](const reply& answer, int64_t) {
            got.take(answer);
        };
        prober_->send(list, log);
        const int64_t until = steady_us() + wait_us;
        for (int64_t now = steady_us(); !stop_requested && now < until && !got.complete(s);
             now = steady_us())
            if (!prober_->receive(std::min(until, now + mtu_slice_us), on_answer, log))
                return trace_end::could_not_run;
        // What was captured while this thread waited for the processor past
        // the wait still counts: the answers came in time.
        if (!got.complete(s) && !stop_requested &&
            !prober_->receive(steady_us() + mtu_slice_us, on_answer, log))
            return trace_end::could_not_run;
        if (s.what == mtu_search::step::action::probe)
            search.probed(s.size,
                          got.reached   ? mtu_answer::reached
                          : got.too_big ? mtu_answer::too_big
                                        : mtu_answer::silent,
                          got.reported_mtu);
        else
            search.located(got.expired, got.refused);
    }
    if (stop_requested)
        return trace_end::stopped;
    report item;
    item.kind = report::what::path_mtu;
    item.trace = trace;
    item.mtu = search.result();
    post(std::move(item));
    const path_mtu_result& found = search.result();
    if (const auto said = path_mtu_finding(found))
        post_log_line("Path MTU : " + said->text);
    else
        post_log_line(
            wxString::Format("Path MTU : packets of %d bytes reach the destination", found.mtu));
    post_log_line(
        wxString::Format("Path MTU search : %d probes in ", found.probes) +
        wxString(fixed_decimals(static_cast<double>(steady_us() - search_started) / 1e6, 3)) +
        " s");
    return trace_end::complete;
}
