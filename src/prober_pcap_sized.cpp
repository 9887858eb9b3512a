// Probes grown to a size of their own, for the path MTU: each the trace's
// TCP SYN of its hop and round with payload, its round opened so that its
// answers are matched as any round's are.
#include "prober_pcap.h"

#include <fstream>

#include <wx/time.h>

#include "probe_sized.h"

void prober_pcap::send_sized(const probe_list& list, const log_sink& log)
{
    take_link(log);
    if (!aim_frames(log)) {
        if (burst_start_us_ == 0)
            burst_start_us_ = wxGetUTCTimeUSec().GetValue();
        return;
    }
    repeating_ = true;
    int open_round = 0;
    for (const probe_id& probe : list.probes) {
        if (!probe_in_range(probe) || probe.target != 0 || probe.kind != probe_kind::tcp)
            continue;
        round_probes& entry = rounds_[probe.round % round_window];
        if (probe.round != open_round) {
            entry = round_probes{};
            entry.round = probe.round;
            round_stamps_[probe.round % round_window] = send_stamps{};
            open_round = probe.round;
        }
        probe_context context;
        context.source = local_value_;
        context.destination = destination_.ipv4_value();
        context.destination_port = destination_port_;
        context.ipv6 = ipv6_;
        context.source6 = source6_;
        context.destination6 = destination_;
        context.round = probe.round;
        const std::vector<uint8_t> packet = sized_tcp_probe(context, probe.ttl, probe.size);
        int64_t handed_over = 0;
        if (packet.empty() || !send_frame(packet.data(), packet.size(), handed_over, log))
            log(wxString::Format("Could not send a probe of %d bytes", probe.size));
        const int64_t sent = handed_over != 0 ? handed_over : wxGetUTCTimeUSec().GetValue();
        if (burst_start_us_ == 0)
            burst_start_us_ = sent;
        entry.tcp_send_times[probe.ttl] = sent;
    }
}

// What the kernel says of the capture device; a device name never holds a
// slash, so the path stays inside the directory.
int prober_pcap::link_mtu() const
{
    if (device_.empty() || device_.find('/') != std::string::npos)
        return 0;
    std::ifstream in("/sys/class/net/" + device_ + "/mtu");
    int mtu = 0;
    if (!(in >> mtu) || mtu < 0)
        return 0;
    return mtu;
}
