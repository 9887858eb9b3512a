// The UDP kind's sending side of the libpcap prober: the list's UDP probes
// leave after its other probes, by the same link (udp_probes does the rest).
#include "prober_pcap.h"

#include <wx/time.h>

void prober_pcap::send_udp(const probe_list& list, const log_sink& log)
{
    const bool udp = udp_probes::has_udp(list);
    if (udp)
        take_link(log);
    if (udp && !aim_frames(log))
        return;
    probe_context context;
    context.source = local_value_;
    context.destination = destination_.ipv4_value();
    context.ipv6 = ipv6_;
    context.source6 = source6_;
    context.destination6 = destination_;
    udp_.send(
        list, context,
        [this, &log](const uint8_t* packet, size_t length, int64_t& handed_over_us) {
            const bool sent = send_frame(packet, length, handed_over_us, log);
            if (burst_start_us_ == 0)
                burst_start_us_ =
                    handed_over_us != 0 ? handed_over_us : wxGetUTCTimeUSec().GetValue();
            return sent;
        },
        log);
}
