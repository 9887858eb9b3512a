// The engine's side of a multipath discovery: it carries out what the
// discovery strategy decides, sending the flows it names and telling it
// every answer, until every hop was tried with enough flows.
#include <algorithm>
#include <set>
#include <string>

#include "discovery_strategy.h"
#include "pathfinch.h"

namespace {

// How long a receive runs before the strategy is asked again, so that the
// flows an answer calls for leave soon after it.
constexpr int64_t discovery_slice_us = 5000;

// Which router went silent is known when the hop has only one; else the
// line names the hop's routers.
wxString silence_text(const discovery_silence& silence, const std::set<std::string>& routers)
{
    wxString who;
    for (const std::string& router : routers)
        who += (who.empty() ? "" : " or ") + wxString::FromUTF8(router.c_str());
    return wxString::Format("%s at TTL %d stopped answering (flow %d got no answer) : it may "
                            "limit its ICMP answers, the flows left for it go out more slowly",
                            routers.size() == 1 ? "Router " + who : "A router (" + who + ")",
                            silence.ttl, silence.flow);
}

}  // namespace

trace_end pathfinch::run_discovery(const prober::log_sink& log, int target, int probes_before)
{
    // Of several targets, the lines name the target.
    const wxString of_target =
        other_hosts.empty() ? wxString() : address_label(destination) + " : ";
    if (!prober_->sends_flows()) {
        post_log_line("This prober does not send the flows of a multipath discovery");
        return trace_end::could_not_run;
    }
    discovery_options options;
    options.risk = 1.0 - trace_confidence;
    discovery_strategy strategy(steady_us(), options);
    const prober::answer_sink on_answer = [&](const reply& answer, int64_t capture_us) {
        if (answer.flow == 0 || !answer.tcp_reply) return;
        const bool reached = answer.address == destination;
        strategy.answered(answer.hop, answer.flow, address_text(answer.address), reached,
                          steady_us());
        // The first flow's probes beyond the destination reach it too: they
        // are no hops.
        if (reached && answer.hop > strategy.destination_ttl()) return;
        post_answer(answer, capture_us, target);
    };
    while (!stop_requested) {
        const int64_t now = steady_us();
        if (strategy.done(now)) {
            post_log_line(of_target + wxString::Format("Multipath discovery done : %d probes sent",
                                                       strategy.probes_sent()));
            return trace_end::complete;
        }
        const std::vector<flow_probe> probes = strategy.next(now);
        if (!probes.empty()) {
            prober_->send(flow_list(probes), log);
            strategy.left_at(probes, steady_us());
        }
        probes_sent_ = probes_before + strategy.probes_sent();
        for (const discovery_silence& silence : strategy.take_silences())
            post_log_line(of_target + silence_text(silence, strategy.routers_at(silence.ttl)));
        const int64_t until = std::min(strategy.next_at_us(steady_us()), steady_us() + discovery_slice_us);
        if (!prober_->receive(std::max(until, steady_us() + 500), on_answer, log))
            return trace_end::could_not_run;
    }
    return trace_end::stopped;
}
