// The UDP kind's sending side of the libpcap prober: the list's UDP probes
// leave after its other probes, by the same link and towards the next hop
// those found (udp_probes does the rest).
#include "prober_pcap.h"

#include <wx/time.h>

void prober_pcap::send_udp(const probe_list& list, const log_sink& log)
{
    if (!udp_probes::has_udp(list) || targets_.empty()) return;
    target_entry& to = targets_[0];
    link_.take(log);
    if (!to.next_hop_kept && !aim_frames(to, log)) return;
    const probe_context context = route_.context_to(to.destination, to.port);
    udp_.send(
        list, context,
        [this, &log, &to](const uint8_t* packet, size_t length, int64_t& handed_over_us) {
            const bool sent = link_.send(to.next_hop_mac, packet, length, handed_over_us, log);
            if (burst_start_us_ == 0)
                burst_start_us_ =
                    handed_over_us != 0 ? handed_over_us : wxGetUTCTimeUSec().GetValue();
            return sent;
        },
        log);
}
