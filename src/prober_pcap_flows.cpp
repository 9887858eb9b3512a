// Discovery's sending side of the libpcap prober: the TCP probe of each
// flow and TTL it is given, from the flow's own source port.
#include "prober_pcap.h"

#include <wx/time.h>

#include "probe.h"

void prober_pcap::send_flows(const std::vector<flow_probe>& probes, const log_sink& log)
{
    if (ipv6_) {
        log("Multipath discovery runs over IPv4 only");
        return;
    }
    flows_ = true;
    if (!link_.opened) open_link(log);
    if (!aim_frames(log)) return;
    probe_context context;
    context.source = local_value_;
    context.destination = destination_.ipv4_value();
    context.destination_port = destination_port_;
    for (const flow_probe& probe : probes) {
        if (probe.ttl < first_hop || probe.ttl > last_hop || probe.flow >= flow_count) continue;
        context.flow = probe.flow;
        probe_burst burst(context);
        while (burst.next() && burst.hop() < probe.ttl) {
        }
        int64_t handed_over = 0;
        if (!send_frame(burst.packet(), burst.length(), handed_over, log))
            log("pcap_sendpacket failed");
        const int64_t sent = handed_over != 0 ? handed_over : wxGetUTCTimeUSec().GetValue();
        if (burst_start_us_ == 0) burst_start_us_ = sent;
        // The latest flow at a TTL times its answers; its own frame, once
        // captured, stamps it.
        tcp_send_times_[probe.ttl] = sent;
        stamps_.tcp[probe.ttl] = false;
    }
}
