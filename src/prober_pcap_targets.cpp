// The libpcap prober with several targets at once: targets 1 and up beside
// the one that open() set up, on the same capture, link and route. Every
// target's probes carry the same numbers; their answers are told apart by
// the destination that an ICMP error quotes, or that an echo reply or TCP
// answer comes from.
#include "prober_pcap.h"

#include <cstring>

#include "link_ipv6.h"
#include "link_linux.h"
#include "probe.h"
#include "probe6.h"

bool prober_pcap::add_target(const ip_address& destination, uint16_t port, const log_sink& log)
{
    const wxString label(address_text(destination).c_str());
    if (destination.v6 != ipv6_) {
        log("Cannot trace " + label + " beside the other targets : they are traced over " +
            (ipv6_ ? "IPv6" : "IPv4") + ", and several targets are traced over one family");
        return false;
    }
    other_target added;
    added.destination = destination;
    added.port = port;
    if (!link_.opened) open_link(log);
    ip_address gateway6;
    if (ipv6_ && !route_beside_others6(destination, gateway6, log)) return false;
    if (next_hop(destination, gateway6, added.next_hop_mac, log) == next_hop_kind::none)
        return false;
    others_.push_back(added);
    return true;
}

// Over IPv6 the target must leave by the route of the others (device and
// source address); its frames go to its next router, or to itself on the
// link, at the hardware address Neighbour Discovery finds.
bool prober_pcap::route_beside_others6(const ip_address& destination, ip_address& gateway,
                                       const log_sink& log)
{
    route6 route;
    ip_address source;
    if (!find_route6(destination, route) || !source_address_for(destination, source) ||
        route.device != device_ || source != source6_) {
        log("Cannot trace " + address_label(destination) +
            " beside the other targets : its route leaves by another device or address");
        return false;
    }
    gateway = route.gateway;
    return true;
}

void prober_pcap::send_target_round(int target, int round, const hop_set& tcp,
                                    const hop_set& icmp, const log_sink& log)
{
    if (round < 1 || target < 0 || target > static_cast<int>(others_.size())) return;
    tcp_hops_ = &tcp;
    icmp_hops_ = &icmp;
    if (target == 0) {
        send_round(round, probe_kinds::both, log);
    } else {
        other_target& to = others_[target - 1];
        round_probes& entry = to.rounds[round % round_window];
        entry = round_probes{};
        entry.round = round;
        to.stamps[round % round_window] = send_stamps{};
        if (!link_.opened) open_link(log);
        std::memcpy(next_hop_mac_, to.next_hop_mac, 6);
        probe_context context;
        context.source = local_value_;
        context.destination = to.destination.ipv4_value();
        context.destination_port = to.port;
        context.round = round;
        context.ipv6 = ipv6_;
        context.source6 = source6_;
        context.destination6 = to.destination;
        if (ipv6_)
            send_each(probe_burst6(context), probe_kinds::both, entry.tcp_send_times,
                      entry.echo_send_times, log);
        else
            send_each(probe_burst(context), probe_kinds::both, entry.tcp_send_times,
                      entry.echo_send_times, log);
    }
    tcp_hops_ = nullptr;
    icmp_hops_ = nullptr;
}

match_context prober_pcap::context_of(const other_target& target) const
{
    match_context context;
    context.local_address = local_value_;
    context.destination = target.destination.ipv4_value();
    context.ipv6 = ipv6_;
    context.local_address6 = source6_;
    context.destination6 = target.destination;
    context.framing = framing_;
    context.rounds = target.rounds;
    context.quoted_destination_checked = true;
    return context;
}

bool prober_pcap::handle_other_targets(const uint8_t* frame, size_t captured_length,
                                       int64_t timestamp_us)
{
    for (size_t i = 0; i < others_.size(); ++i) {
        other_target& target = others_[i];
        const match_context context = context_of(target);
        if (const auto probe = match_sent_probe(context, frame, captured_length)) {
            round_probes& entry = target.rounds[probe->round % round_window];
            send_stamps& stamps = target.stamps[probe->round % round_window];
            bool& stamped = probe->tcp ? stamps.tcp[probe->hop] : stamps.echo[probe->hop];
            int64_t* times = probe->tcp ? entry.tcp_send_times : entry.echo_send_times;
            if (!stamped) times[probe->hop] = timestamp_us;
            stamped = true;
            return true;
        }
        std::optional<reply> answer = match_reply(context, frame, captured_length, timestamp_us);
        if (!answer) continue;
        target.rounds[answer->round % round_window].note(answer->kind);
        answer->target = static_cast<int>(i) + 1;
        (*on_answer_)(*answer, timestamp_us);
        return true;
    }
    return false;
}
