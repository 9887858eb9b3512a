// Probes grown to a size of their own, for the path MTU: each the trace's
// TCP SYN of its hop and round with payload, noted in the ledger so that
// its answers are matched and timed as any round's are.
#include "prober_pcap.h"

#include <wx/time.h>

#include "probe_sized.h"

void prober_pcap::send_sized(const probe_list& list, const log_sink& log)
{
    if (targets_.empty()) return;
    target_entry& to = targets_[0];
    link_.take(log);
    if (!to.next_hop_kept && !aim_frames(to, log)) {
        if (burst_start_us_ == 0) burst_start_us_ = wxGetUTCTimeUSec().GetValue();
        return;
    }
    repeating_ = true;
    for (const probe_id& probe : list.probes) {
        if (!probe_in_range(probe) || probe.target != 0 || probe.kind != probe_kind::tcp)
            continue;
        probe_context context = route_.context_to(to.destination, to.port);
        context.round = probe.round;
        const std::vector<uint8_t> packet = sized_tcp_probe(context, probe.ttl, probe.size);
        int64_t handed_over = 0;
        if (packet.empty() ||
            !link_.send(to.next_hop_mac, packet.data(), packet.size(), handed_over, log))
            log(wxString::Format("Could not send a probe of %d bytes", probe.size));
        note_send(probe, handed_over);
    }
}

int prober_pcap::link_mtu() const { return route_.device_mtu(); }
