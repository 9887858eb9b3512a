// The libpcap prober with several targets at once: targets 1 and up beside
// the one that open() set up, on the same capture, link and route. Every
// target's probes carry the same numbers; their answers are told apart by
// the destination that an ICMP error quotes, or that an echo reply or TCP
// answer comes from.
#include "prober_pcap.h"

#include <cstring>

#include "probe.h"
#include "probe6.h"

bool prober_pcap::add_target(const ip_address& destination, uint16_t port, const log_sink& log)
{
    const wxString label(address_text(destination).c_str());
    if (destination.v6 != route_.ipv6()) {
        log("Cannot trace " + label + " beside the other targets : they are traced over " +
            (route_.ipv6() ? "IPv6" : "IPv4") + ", and several targets are traced over one family");
        return false;
    }
    other_target added;
    added.destination = destination;
    added.port = port;
    if (!link_.is_open()) link_.open(log);
    ip_address gateway6;
    if (route_.ipv6() && !route_.beside_others6(destination, gateway6, log)) return false;
    if (link_.next_hop(destination, gateway6, added.next_hop_mac, log) ==
        link_sender::next_hop_kind::none)
        return false;
    others_.push_back(added);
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
        if (!link_.is_open()) link_.open(log);
        std::memcpy(next_hop_mac_, to.next_hop_mac, 6);
        probe_context context;
        context.source = route_.local_value();
        context.destination = to.destination.ipv4_value();
        context.destination_port = to.port;
        context.round = round;
        context.ipv6 = route_.ipv6();
        context.source6 = route_.source6();
        context.destination6 = to.destination;
        if (route_.ipv6())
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
    context.local_address = route_.local_value();
    context.destination = target.destination.ipv4_value();
    context.ipv6 = route_.ipv6();
    context.local_address6 = route_.source6();
    context.destination6 = target.destination;
    context.framing = capture_.framing();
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
