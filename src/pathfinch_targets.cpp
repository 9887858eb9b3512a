// The engine's trace of several targets: every host resolved and checked
// on the trace thread, one prober for all of them, and rounds whose probes
// target_schedule chooses so that the routers the targets share are not
// probed more than once a second. An answer of a shared router counts for
// every target that sees it at the same hop.
#include <algorithm>
#include <cmath>
#include <deque>

#include "pathfinch.h"
#include "probe_pacer.h"
#include "probe_schedule.h"
#include "reply.h"

trace_end pathfinch::run_several()
{
    std::vector<wxString> hosts{hostname};
    hosts.insert(hosts.end(), other_hosts.begin(), other_hosts.end());
    target_addresses.assign(hosts.size(), ip_address{});
    std::vector<ip_address> addresses;
    std::vector<int> live;
    for (size_t t = 0; t < hosts.size(); ++t) {
        resolving_target = static_cast<int>(t);
        if (!resolve_destination(hosts[t]) || refuse_destination()) continue;
        target_addresses[t] = destination;
        report item;
        item.kind = report::what::destination;
        item.trace = trace;
        item.target = static_cast<int>(t);
        item.text = address_label(destination);
        post(std::move(item));
        if (std::find(addresses.begin(), addresses.end(), destination) != addresses.end()) {
            report same;
            same.kind = report::what::refused;
            same.trace = trace;
            same.target = static_cast<int>(t);
            same.record.address = address_label(destination);
            same.text = "it is traced already as another target";
            post_log_line("Cannot trace " + same.record.address + " : " + same.text);
            post(std::move(same));
            continue;
        }
        addresses.push_back(destination);
        live.push_back(static_cast<int>(t));
    }
    resolving_target = 0;
    if (live.empty()) return trace_end::could_not_run;
    const prober::log_sink log = [this](const wxString& text) { post_log_line(text); };
    post_log_line("Sniffer initialising...\n");
    if (stop_requested) return trace_end::stopped;
    if (trace_multipath) return run_discoveries(live, log);
    if (!open_targets(addresses, live, log)) return trace_end::could_not_run;
    if (!prober_->may_send(log)) return trace_end::could_not_run;
    for (int target : live) post_local_row(target);
    post_log_line("Starting to send syn packets\n");
    return run_target_rounds(live, log);
}

// A discovery of each target's branches, one target after the other, each
// with the prober opened for its own destination.
trace_end pathfinch::run_discoveries(const std::vector<int>& live, const prober::log_sink& log)
{
    int probes = 0;
    for (int target : live) {
        if (stop_requested) return trace_end::stopped;
        destination = target_addresses[target];
        if (!prober_->open(destination, trace_port, log)) return trace_end::could_not_run;
        if (target == live.front()) {
            if (!prober_->may_send(log)) return trace_end::could_not_run;
            post_log_line("Starting to send syn packets\n");
        }
        post_local_row(target);
        const trace_end how = run_discovery(log, target, probes);
        if (how != trace_end::complete) return how;
        probes = probes_sent_;
    }
    return trace_end::complete;
}

// The prober numbers the targets it took from 0; `live` maps its numbers
// to the engine's.
bool pathfinch::open_targets(const std::vector<ip_address>& addresses, std::vector<int>& live,
                             const prober::log_sink& log)
{
    if (!prober_->open(addresses.front(), trace_port, log)) return false;
    std::vector<int> taken{live.front()};
    for (size_t i = 1; i < addresses.size(); ++i) {
        if (prober_->add_target(addresses[i], trace_port, log)) {
            taken.push_back(live[i]);
            continue;
        }
        report item;
        item.kind = report::what::refused;
        item.trace = trace;
        item.target = live[i];
        item.record.address = address_label(addresses[i]);
        item.text = "it cannot be traced beside the other targets";
        post(std::move(item));
    }
    live = taken;
    return true;
}

void pathfinch::post_round_plan(int round, int target, const hop_set& skipped,
                                const hop_set& shared)
{
    report item;
    item.kind = report::what::round_started;
    item.trace = trace;
    item.target = target;
    item.round = round;
    item.time_ms = std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                            started)
                                  .count() *
                              1e6) /
                   1000.0;
    item.skipped = skipped;
    item.shared = shared;
    post(std::move(item));
}

// As run_rounds, for every target at once, on the same round schedule;
// each round's probes leave target by target within the --max-pps budget.
// A one-shot trace (one round) sends every target's whole burst and
// receives until it is stopped.
trace_end pathfinch::run_target_rounds(const std::vector<int>& live, const prober::log_sink& log)
{
    const bool one_shot = trace_rounds == 1;
    const size_t count = live.size();
    std::vector<target_path> paths(count);
    for (size_t i = 0; i < count; ++i)
        paths[i].destination = address_label(target_addresses[live[i]]).utf8_string();
    // The plans of the rounds still open, oldest first.
    std::deque<std::pair<int, std::vector<target_round>>> plans;
    round_schedule rounds(trace_rounds, trace_interval, steady_us(), round_close_grace_us,
                          receive_slice_us);
    const prober::answer_sink on_answer = [&](const reply& answer, int64_t capture_us) {
        const auto r = std::find_if(plans.begin(), plans.end(),
                                    [&](const auto& p) { return p.first == answer.round; });
        if (r == plans.end()) return;
        if (!one_shot && !rounds.counts(answer.round, round_trip_us(answer.rtt_ms))) return;
        if (answer.target < 0 || answer.target >= static_cast<int>(count)) return;
        const std::string address = address_label(answer.address).utf8_string();
        paths[answer.target].address[answer.hop] = address;
        post_answer(answer, capture_us, live[answer.target]);
        for (size_t s = 0; s < count; ++s)
            if (r->second[s][answer.hop].shared_from == answer.target) {
                paths[s].address[answer.hop] = address;
                post_answer(answer, capture_us, live[s]);
            }
    };
    probe_pacer pacer(max_pps_, steady_us());
    const auto wait_for_tokens = [&](int probes) {
        for (;;) {
            const int64_t t = steady_us();
            const int64_t ready = pacer.ready_at(probes, t);
            if (ready <= t || stop_requested) break;
            if (!prober_->receive(ready, on_answer, log)) return false;
        }
        pacer.take(probes, steady_us());
        return true;
    };
    target_schedule schedule;
    const auto send = [&](int round) {
        std::vector<target_round> plan;
        if (one_shot) {
            plan.assign(count, target_round{});
            for (target_round& hops : plan)
                for (int hop = first_hop; hop <= last_hop; ++hop) hops[hop] = {true, true, -1};
        } else {
            plan = schedule.plan(round, trace_interval, paths);
            post_round_plans(round, live, plan);
        }
        plans.emplace_back(round, plan);
        rounds.sent(round, steady_us());
        for (size_t t = 0; t < count; ++t) {
            hop_set tcp{}, icmp{};
            for (int hop = first_hop; hop <= last_hop; ++hop) {
                tcp[hop] = plan[t][hop].tcp;
                icmp[hop] = plan[t][hop].icmp;
            }
            probe_list list;
            list.matching = probe_matching::rounds;
            add_round(list, static_cast<int>(t), round, tcp, icmp);
            if (list.probes.empty()) continue;
            if (!wait_for_tokens(static_cast<int>(list.probes.size()))) return false;
            prober_->send(list, log);
        }
        return true;
    };
    while (!stop_requested) {
        // The one-shot burst gets every answer until the trace is stopped.
        if (one_shot && !plans.empty()) {
            if (!prober_->receive(steady_us() + receive_slice_us, on_answer, log))
                return trace_end::could_not_run;
            continue;
        }
        const probe_step step = rounds.next(steady_us());
        switch (step.what) {
        case probe_step::action::send:
            if (!send(step.round)) return trace_end::could_not_run;
            break;
        case probe_step::action::close:
            for (int target : live) {
                report item;
                item.kind = report::what::round_closed;
                item.trace = trace;
                item.target = target;
                item.round = step.round;
                post(std::move(item));
            }
            if (!plans.empty() && plans.front().first == step.round) plans.pop_front();
            break;
        case probe_step::action::done: return trace_end::complete;
        case probe_step::action::wait:
            if (!prober_->receive(step.until_us, on_answer, log)) return trace_end::could_not_run;
            break;
        }
    }
    return trace_end::stopped;
}

// Each target's skipped and shared hops of a round, as the round starts.
void pathfinch::post_round_plans(int round, const std::vector<int>& live,
                                 const std::vector<target_round>& plan)
{
    const size_t count = live.size();
    std::vector<hop_set> shared(count, hop_set{});
    for (size_t t = 0; t < count; ++t)
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (plan[t][hop].shared_from >= 0) {
                shared[t][hop] = true;
                shared[plan[t][hop].shared_from][hop] = true;
            }
    for (size_t t = 0; t < count; ++t) {
        hop_set skipped{};
        for (int hop = first_hop; hop <= last_hop; ++hop) skipped[hop] = plan[t][hop].skipped();
        post_round_plan(round, live[t], skipped, shared[t]);
    }
}
