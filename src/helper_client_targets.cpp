// The probe helper's client with several targets and with the flows of a
// multipath discovery: the targets beside the opened one are added on the
// helper's one capture, and their answers and a discovery's come back
// naming their target and flow.
#include "helper_client.h"

#include <algorithm>

void helper_client::tag_new_trace()
{
    if (!untagged_) return;
    untagged_ = false;
    ++round_;
}

void helper_client::take_may_send(const log_sink& log)
{
    if (!may_send_asked_) return;
    may_send_asked_ = false;
    std::string reply;
    may_send_answer_ = await_reply(probe_request_kind::may_send, reply, log) && parse_may_send(reply);
}

bool helper_client::add_target(const ip_address& destination, uint16_t port, const log_sink& log)
{
    // The may-send question went out with the open: its answer comes first.
    take_may_send(log);
    probe_request add;
    add.kind = probe_request_kind::add;
    add.destination = destination;
    add.port = port;
    std::string reply;
    const bool added = request(add, reply, log) && parse_added(reply) > 0;
    if (added) added_targets_ = true;
    return added;
}

void helper_client::send_target_round(int target, int round, const hop_set& tcp,
                                      const hop_set& icmp, const log_sink& log)
{
    tag_new_trace();
    probe_request sent;
    sent.kind = probe_request_kind::round;
    sent.round = round_;
    sent.target = target;
    sent.probe_round = round;
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        if (tcp[hop]) sent.tcp_hops |= uint32_t{1} << hop;
        if (icmp[hop]) sent.icmp_hops |= uint32_t{1} << hop;
    }
    std::string reply;
    request(sent, reply, log);
}

// A batch longer than one line goes as several, each answered "sent".
void helper_client::send_flows(const std::vector<flow_probe>& probes, const log_sink& log)
{
    tag_new_trace();
    for (size_t i = 0; i < probes.size(); i += flow_batch_limit) {
        probe_request sent;
        sent.kind = probe_request_kind::flows;
        sent.destination = destination_;
        sent.round = round_;
        const size_t end = std::min(probes.size(), i + flow_batch_limit);
        for (size_t j = i; j < end; ++j) {
            const flow_probe& probe = probes[j];
            if (probe.flow >= 1 && probe.flow < flow_count && probe.ttl >= first_hop &&
                probe.ttl <= last_hop)
                sent.flows.push_back(probe);
        }
        std::string reply;
        if (!sent.flows.empty() && !request(sent, reply, log)) return;
    }
}
