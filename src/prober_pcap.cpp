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

    destination_ = destination;
    destination_port_ = port;
    first_ = first_answers{};
    burst_start_us_ = 0;
    std::memset(tcp_send_times_, 0, sizeof tcp_send_times_);
    std::memset(echo_send_times_, 0, sizeof echo_send_times_);
    repeating_ = false;
    flows_ = false;
    flow_ledger_.clear();
    for (round_probes& entry : rounds_) entry = round_probes{};
    stamps_ = send_stamps{};
    for (send_stamps& entry : round_stamps_) entry = send_stamps{};
    clock_timed_ = 0;
    others_.clear();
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

// False, logged, when the destination's MAC cannot be found.
bool prober_pcap::aim_frames(const log_sink& log)
{
    const link_sender::next_hop_kind hop = link_.next_hop(destination_, route_.gateway6(), next_hop_mac_, log);
    if (hop == link_sender::next_hop_kind::on_link)
        log(link_sender::mac_text(
            "Destination is on the local link, Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", next_hop_mac_));
    return hop != link_sender::next_hop_kind::none;
}

void prober_pcap::send(const probe_list& list, const log_sink& log)
{
    if (list.matching == probe_matching::flows) {
        send_flows(flows_of(list), log);
        return;
    }
    for (const round_hops& hops : rounds_of(list)) {
        if (list.matching == probe_matching::rounds)
            send_target_round(hops.target, hops.round, hops.tcp, hops.icmp, log);
        else if (hops.target == 0 && hops.round == 1)
            send_burst(hops.tcp, hops.icmp, log);
    }
}

void prober_pcap::send_burst(const hop_set& tcp, const hop_set& icmp, const log_sink& log)
{
    tcp_hops_ = &tcp;
    icmp_hops_ = &icmp;
    send_probes(1, probe_kinds::both, tcp_send_times_, echo_send_times_, log);
    tcp_hops_ = nullptr;
    icmp_hops_ = nullptr;
}

void prober_pcap::send_round(int round, probe_kinds kinds, const log_sink& log)
{
    if (round < 1) return;
    repeating_ = true;
    round_probes& entry = rounds_[round % round_window];
    entry = round_probes{};
    entry.round = round;
    round_stamps_[round % round_window] = send_stamps{};
    send_probes(round, kinds, entry.tcp_send_times, entry.echo_send_times, log);
}

void prober_pcap::send_probes(int round, probe_kinds kinds, int64_t* tcp_times,
                              int64_t* echo_times, const log_sink& log)
{
    link_.take(log);
    if (!aim_frames(log)) {
        // Nothing left; whatever is captured now answers no probe of ours.
        if (burst_start_us_ == 0) burst_start_us_ = now_us();
        return;
    }
    probe_context context;
    context.source = route_.local_value();
    context.destination = destination_.ipv4_value();
    context.destination_port = destination_port_;
    context.ipv6 = route_.ipv6();
    context.source6 = route_.source6();
    context.destination6 = destination_;
    context.round = round;
    if (route_.ipv6())
        send_each(probe_burst6(context), kinds, tcp_times, echo_times, log);
    else
        send_each(probe_burst(context), kinds, tcp_times, echo_times, log);
}

template <class burst_type>
void prober_pcap::send_each(burst_type burst, probe_kinds kinds, int64_t* tcp_times,
                            int64_t* echo_times, const log_sink& log)
{
    while (burst.next()) {
        if (burst.hop() < first_sent_ || burst.hop() > last_sent_) continue;
        if (kinds == (burst.is_tcp() ? probe_kinds::icmp : probe_kinds::tcp)) continue;
        const hop_set* hops = burst.is_tcp() ? tcp_hops_ : icmp_hops_;
        if (hops != nullptr && !(*hops)[burst.hop()]) continue;
        int64_t handed_over = 0;
        if (!send_frame(burst.packet(), burst.length(), handed_over, log))
            log("pcap_sendpacket failed");
        const int64_t sent = handed_over != 0 ? handed_over : now_us();
        if (burst_start_us_ == 0) burst_start_us_ = sent;
        (burst.is_tcp() ? tcp_times : echo_times)[burst.hop()] = sent;
    }
}


// The targets beside the first send their rounds from prober_pcap_targets.cpp.
template void prober_pcap::send_each<probe_burst>(probe_burst, probe_kinds, int64_t*, int64_t*,
                                                  const log_sink&);
template void prober_pcap::send_each<probe_burst6>(probe_burst6, probe_kinds, int64_t*, int64_t*,
                                                   const log_sink&);
