// The sending side of the libpcap prober for flows: a discovery's TCP probe
// of each flow and TTL it is given, and the probes of flows 1 and up in
// rounds (a watch of every branch), each from the flow's own source port
// (and over IPv6 with the flow's own flow label), the rounds' numbered
// with their round as every probe of rounds is.
#include <algorithm>

#include "prober_pcap.h"

#include "probe.h"
#include "probe6.h"

void prober_pcap::send_flows(const std::vector<flow_probe>& probes, const log_sink& log)
{
    flows_ = true;
    link_.take(log);
    target_entry& to = targets_.front();
    if (!aim_frames(to, log)) return;
    probe_context context = route_.context_to(to.destination, to.port);
    for (const flow_probe& probe : probes) {
        if (probe.ttl < first_hop || probe.ttl > last_hop || probe.flow >= flow_count) continue;
        context.flow = probe.flow;
        const probe_id id{0, 1, probe.flow, probe_kind::tcp, probe.ttl};
        if (route_.ipv6())
            send_flow_probe(probe_burst6(context), id, to.next_hop_mac, log);
        else
            send_flow_probe(probe_burst(context), id, to.next_hop_mac, log);
    }
}

bool prober_pcap::has_flows(const probe_list& list)
{
    return std::any_of(list.probes.begin(), list.probes.end(),
                       [](const probe_id& p) { return p.flow != 0; });
}

// Only TCP probes have flows in rounds; a list's probes of flow 0 are left
// to the rounds' own sending.
probe_list prober_pcap::send_round_flows(const probe_list& list, const log_sink& log)
{
    probe_list own;
    own.matching = list.matching;
    repeating_ = true;
    flows_ = true;
    link_.take(log);
    for (const probe_id& p : list.probes) {
        if (p.flow == 0) {
            own.probes.push_back(p);
            continue;
        }
        if (!probe_in_range(p) || p.kind != probe_kind::tcp ||
            p.target >= static_cast<int>(targets_.size()))
            continue;
        target_entry& to = targets_[static_cast<size_t>(p.target)];
        if (!to.next_hop_kept && !aim_frames(to, log)) continue;
        probe_context context = route_.context_to(to.destination, to.port);
        context.round = p.round;
        context.flow = p.flow;
        if (route_.ipv6())
            send_flow_probe(probe_burst6(context), p, to.next_hop_mac, log);
        else
            send_flow_probe(probe_burst(context), p, to.next_hop_mac, log);
    }
    return own;
}

// The burst's TCP probe at the probe's TTL: a flow is the same 5-tuple (and
// over IPv6 the same flow label) at every TTL. Each flow at a TTL times its
// own answers; its own frame, once captured, stamps it.
template <class burst_type>
void prober_pcap::send_flow_probe(burst_type burst, const probe_id& probe, const uint8_t* mac,
                                  const log_sink& log)
{
    while (burst.next() && burst.hop() < probe.ttl) {
    }
    int64_t handed_over = 0;
    if (!link_.send(mac, burst.packet(), burst.length(), handed_over, log))
        log("pcap_sendpacket failed");
    note_send(probe, handed_over);
}
