#include "prober_pcap.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <wx/time.h>

#include "link_ipv6.h"
#include "link_linux.h"
#include "probe.h"
#include "probe6.h"
#include "socket_release_linux.h"

namespace {

int64_t now_us() { return wxGetUTCTimeUSec().GetValue(); }

}  // namespace

prober_pcap::prober_pcap()
    : capture_(route_, warm_, capture_filter,
               [this](const uint8_t* frame, size_t length, int64_t stamp_us, bool at_tap) {
                   handle_frame(frame, length, stamp_us, at_tap);
               }),
      link_(route_, capture_)
{
}

prober_pcap::~prober_pcap()
{
    warm_.finish();
    close_handles();
}

std::vector<own_network> prober_pcap::own_networks() const
{
    std::vector<own_network> networks;
    ::own_networks(networks);
    return networks;
}

bool prober_pcap::has_route(const ip_address& destination) const
{
    return ::has_route(destination);
}

bool prober_pcap::prepare(const log_sink& log)
{
    if (warm_.pending()) {
        std::vector<wxString> lines;
        const bool ready = warm_.take_found(lines);
        for (const wxString& line : lines) log(line);
        return ready;
    }
    warm_.finish();
    bool capture_early = false;
    const bool ready = route_.find_device(log, capture_early);
    if (capture_early) capture_.open_ring_early();
    return ready;
}

bool prober_pcap::open(const ip_address& destination, uint16_t port, const log_sink& log)
{
    // An IPv6 trace sets the handles up for its own route.
    if (destination.v6)
        warm_.finish();
    else
        warm_.wait_for_stage();
    if (destination.v6) {
        if (!route_.choose_ipv6_route(destination, log, [this] { close_handles(); })) return false;
    } else if (!route_.choose_ipv4_device(destination, log)) {
        return false;
    } else if (route_.ipv6()) {
        close_handles();
        route_.leave_ipv6();
    } else if (link_.is_open() && route_.changed([this] { warm_.finish(); })) {
        // A link set up ahead of its first trace is set up again quietly, as
        // that trace would have set it up in the first place.
        if (!link_.holds_lines())
            log(wxString("The route changed, setting up the link again : ") +
                wxString(route_.device().c_str()) + " , " +
                wxString(route_.source_address().c_str()));
        close_handles();
    }
    capture_.take_ring_if_ready(true);
    if (!capture_.open_or_keep(log)) return false;
    log("pcap_open successful");

    targets_.assign(1, target_entry{destination, port, {}, false});
    index_.reset(destination);
    ledger_.clear();
    burst_start_us_ = 0;
    repeating_ = false;
    flows_ = false;
    clock_timed_ = 0;
    unmatched_ = 0;
    rounds_missed_ = 0;
    capture_.forget_bridged();
    return true;
}

bool prober_pcap::may_send(const log_sink& log)
{
    // The raw socket is never used: opening it tells whether the process
    // holds the rights that sending and capturing need.
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
    if (raw < 0) {
        log("Error creating socket");
        return false;
    }
    close(raw);
    // The link is set up here, not with the first burst: the gateway's
    // hardware address may take a second when its first request goes
    // unanswered, and a discovery times its probes from when it asks for
    // them. The lines wait for the first burst, as those of a link set up
    // ahead do.
    if (!link_.is_open()) link_.open_ahead();
    return true;
}

void prober_pcap::close_handles()
{
    warm_.finish();
    capture_.close();
    link_.close();
}

void prober_pcap::release_after_exit()
{
    warm_.finish();
    std::vector<int> descriptors = capture_.descriptors();
    for (int descriptor : link_.descriptors()) descriptors.push_back(descriptor);
    ::release_after_exit(descriptors);
}

bool prober_pcap::aim_frames(target_entry& to, const log_sink& log)
{
    const link_sender::next_hop_kind hop =
        link_.next_hop(to.destination, route_.gateway6(), to.next_hop_mac, log);
    if (hop == link_sender::next_hop_kind::on_link)
        log(link_sender::mac_text(
            "Destination is on the local link, Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X",
            to.next_hop_mac));
    return hop != link_sender::next_hop_kind::none;
}

void prober_pcap::send(const probe_list& list, const log_sink& log)
{
    if (list.matching == probe_matching::flows) {
        send_flows(flows_of(list), log);
        send_udp(list, log);
        return;
    }
    if (has_sized_probes(list)) {
        send_sized(list, log);
        return;
    }
    if (list.matching == probe_matching::rounds && has_flows(list)) {
        send(send_round_flows(list, log), log);
        return;
    }
    for (const round_hops& hops : rounds_of(list)) {
        if (hops.round < 1 || hops.target < 0 || hops.target >= static_cast<int>(targets_.size()))
            continue;
        if (list.matching == probe_matching::rounds) {
            repeating_ = true;
            send_round(hops, log);
        } else if (hops.target == 0 && hops.round == 1) {
            send_round(hops, log);
        }
    }
    send_udp(list, log);
}

void prober_pcap::send_round(const round_hops& hops, const log_sink& log)
{
    target_entry& to = targets_[static_cast<size_t>(hops.target)];
    link_.take(log);
    if (!to.next_hop_kept && !aim_frames(to, log)) {
        // Nothing left; whatever is captured now answers no probe of ours.
        if (burst_start_us_ == 0) burst_start_us_ = now_us();
        return;
    }
    probe_context context = route_.context_to(to.destination, to.port);
    context.round = hops.round;
    if (route_.ipv6())
        send_each(probe_burst6(context), hops, to.next_hop_mac, log);
    else
        send_each(probe_burst(context), hops, to.next_hop_mac, log);
}

template <class burst_type>
void prober_pcap::send_each(burst_type burst, const round_hops& hops, const uint8_t* mac,
                            const log_sink& log)
{
    while (burst.next()) {
        if (burst.hop() < first_sent_ || burst.hop() > last_sent_) continue;
        if (!(burst.is_tcp() ? hops.tcp : hops.icmp)[burst.hop()]) continue;
        int64_t handed_over = 0;
        if (!link_.send(mac, burst.packet(), burst.length(), handed_over, log))
            log("pcap_sendpacket failed");
        const probe_kind kind = burst.is_tcp() ? probe_kind::tcp : probe_kind::icmp;
        note_send(probe_id{hops.target, hops.round, 0, kind, burst.hop()}, handed_over);
    }
}

void prober_pcap::note_send(const probe_id& probe, int64_t handed_over_us)
{
    const int64_t sent = handed_over_us != 0 ? handed_over_us : now_us();
    if (burst_start_us_ == 0) burst_start_us_ = sent;
    ledger_.sent(probe, sent);
}
