// The engine's trace of several targets: every host resolved and checked
// on the trace thread, one prober for all of them, and rounds whose probes
// target_schedule chooses so that the routers the targets share are not
// probed more than once a second. An answer of a shared router counts for
// every target that sees it at the same hop.
#include <algorithm>
#include <cmath>

#include "discovery_measurement.h"
#include "pathfinch.h"
#include "reply.h"
#include "targets_strategy.h"

// Runs on the trace thread and returns how the trace ended. An index into hosts is the engine's
// target number: hostname is target 0, other_hosts[0] target 1. addresses and live grow together,
// so addresses[i] belongs to target live[i], and open_targets relies on that. With three hosts of
// which the second does not resolve, live is {0, 2} and addresses has two entries.
trace_end pathfinch::run_several()
{
    std::vector<wxString> hosts{hostname};
    hosts.insert(hosts.end(), other_hosts.begin(), other_hosts.end());
    // Sized for every host up front, so that an index stays the target number even when some hosts
    // drop out and keep an empty address.
    target_addresses.assign(hosts.size(), ip_address{});
    std::vector<ip_address> addresses;
    std::vector<int> live;
    for (size_t t = 0; t < hosts.size(); ++t) {
        resolving_target = static_cast<int>(t);
        if (!resolve_destination(hosts[t]) || refuse_destination()) continue;
        // The resolved address arrives in the member destination, which the next host overwrites,
        // hence the copy.
        target_addresses[t] = destination;
        report item;
        item.kind = report::what::destination;
        item.trace = trace;
        item.target = static_cast<int>(t);
        item.text = address_label(destination);
        post(std::move(item));
        // Of two names with one address the earlier target is traced. The later one is reported
        // refused, after its destination report, and never enters live.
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
    // A stop that came while the names were being resolved ends the trace before the prober is
    // opened.
    if (stop_requested) return trace_end::stopped;
    if (trace_multipath) {
        // Each target is discovered with the capture opened for its own
        // destination, the first one here.
        destination = target_addresses[live.front()];
        if (!prober_->open(destination, trace_port, log)) return trace_end::could_not_run;
        if (!prober_->may_send(log)) return trace_end::could_not_run;
        post_log_line("Starting to send syn packets\n");
        post_local_row(live.front());
        const std::unique_ptr<measurement_strategy> discovery = discoveries(live);
        // Null when the prober cannot send flows, which discoveries has already logged.
        if (!discovery) return trace_end::could_not_run;
        return run_measurement(*discovery, log);
    }
    if (!open_targets(addresses, live, log)) return trace_end::could_not_run;
    if (!prober_->may_send(log)) return trace_end::could_not_run;
    for (int target : live) post_local_row(target);
    post_log_line("Starting to send syn packets\n");
    // Built again from live, because open_targets may have dropped targets that addresses still
    // holds; the strategy gets two lists that match index by index.
    std::vector<ip_address> taken;
    for (int target : live) taken.push_back(target_addresses[target]);
    targets_strategy targets(live, taken, trace_rounds, trace_interval, steady_us());
    return run_measurement(targets, log);
}

std::unique_ptr<measurement_strategy> pathfinch::discoveries(const std::vector<int>& live)
{
    if (!prober_->sends_flows()) {
        post_log_line("This prober does not send the flows of a multipath discovery");
        return nullptr;
    }
    std::vector<measurement_sequence::part> parts;
    for (int target : live) {
        // A trace of a single host has its address in destination, so target_addresses is read
        // only when there are other hosts.
        const ip_address address = other_hosts.empty() ? destination : target_addresses[target];
        // Of several targets, the lines name the target.
        const std::string prefix =
            other_hosts.empty() ? std::string() : address_label(address).utf8_string() + " : ";
        // A local copy, so that the lambda below captures the number itself; naming the member
        // there would capture the engine's pointer instead.
        const double confidence = trace_confidence;
        // Each part is a factory that receives its start time when it is called, so a later
        // target's discovery need not count from the moment this list was built.
        parts.push_back({target, [=](int64_t start_us) -> std::unique_ptr<measurement_strategy> {
                             return std::make_unique<discovery_measurement>(
                                 address, target, prefix, confidence, start_us);
                         }});
    }
    return std::make_unique<measurement_sequence>(std::move(parts), steady_us());
}

// The prober numbers the targets it took from 0; `live` maps its numbers
// to the engine's.
bool pathfinch::open_targets(const std::vector<ip_address>& addresses, std::vector<int>& live,
                             const prober::log_sink& log)
{
    // The first address has to open or the whole trace fails, with live left as it was. A later
    // address that the prober does not take costs only its own target.
    if (!prober_->open(addresses.front(), trace_port, log)) return false;
    // With live {0, 2, 3} and the second address not taken, this ends as {0, 3}: the prober's
    // number 1 is then the engine's target 3.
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
    // Seconds times 1e6, rounded, gives whole microseconds, and the division turns them into
    // milliseconds with three decimals: 1.2345678 s becomes 1234.568.
    item.time_ms = std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                            started)
                                  .count() *
                              1e6) /
                   1000.0;
    item.skipped = skipped;
    item.shared = shared;
    post(std::move(item));
}
