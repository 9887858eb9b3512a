// Discovery's sending side of the libpcap prober: the TCP probe of each
// flow and TTL it is given, from the flow's own source port (and over IPv6
// with the flow's own flow label).
#include "prober_pcap.h"

#include "probe.h"
#include "probe6.h"

void prober_pcap::send_flows(const std::vector<flow_probe>& probes, const log_sink& log)
{
    flows_ = true;
    link_.take(log);
    target_entry& to = targets_.front();
    if (!aim_frames(to, log)) return;
    probe_context context;
    context.source = route_.local_value();
    context.destination = to.destination.ipv4_value();
    context.destination_port = to.port;
    context.ipv6 = route_.ipv6();
    context.source6 = route_.source6();
    context.destination6 = to.destination;
    for (const flow_probe& probe : probes) {
        if (probe.ttl < first_hop || probe.ttl > last_hop || probe.flow >= flow_count) continue;
        context.flow = probe.flow;
        if (route_.ipv6())
            send_flow_probe(probe_burst6(context), probe.ttl, probe.flow, log);
        else
            send_flow_probe(probe_burst(context), probe.ttl, probe.flow, log);
    }
}

// The burst's TCP probe at `ttl`: a flow is the same 5-tuple (and over
// IPv6 the same flow label) at every TTL. Each flow at a TTL times its own
// answers; its own frame, once captured, stamps it.
template <class burst_type>
void prober_pcap::send_flow_probe(burst_type burst, int ttl, uint16_t flow, const log_sink& log)
{
    while (burst.next() && burst.hop() < ttl) {
    }
    int64_t handed_over = 0;
    if (!link_.send(targets_.front().next_hop_mac, burst.packet(), burst.length(), handed_over,
                    log))
        log("pcap_sendpacket failed");
    note_send(probe_id{0, 1, flow, probe_kind::tcp, ttl}, handed_over);
}
