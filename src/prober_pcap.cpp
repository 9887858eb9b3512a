#include "prober_pcap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <wx/time.h>

#include "capture_pcap.h"
#include "link_ipv6.h"
#include "link_linux.h"
#include "ip_address.h"
#include "probe.h"
#include "probe6.h"

namespace {

constexpr size_t ethernet_header_length = 14;
constexpr size_t frame_capacity = 4096;

int64_t now_us() { return wxGetUTCTimeUSec().GetValue(); }

}  // namespace

wxString prober_pcap::mac_text(const char* format, const uint8_t mac[6])
{
    return wxString::Format(format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

prober_pcap::prober_pcap() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

prober_pcap::~prober_pcap()
{
    finish_early();
    close_handles();
    if (wake_fd_ >= 0) close(wake_fd_);
}

void prober_pcap::set_local_address(const std::string& dotted)
{
    local_address_ = dotted;
    local_value_ = inet_addr(dotted.c_str());
}

std::vector<own_network> prober_pcap::own_networks() const
{
    std::vector<own_network> networks;
    ::own_networks(networks);
    return networks;
}

bool prober_pcap::prepare(const log_sink& log)
{
    if (early_pending_) {
        early_pending_ = false;
        std::vector<wxString> lines;
        bool ready;
        {
            std::unique_lock<std::mutex> lock(early_lock_);
            early_found_.wait(lock, [this] { return early_prepared_; });
            lines.swap(early_log_);
            ready = early_ready_;
        }
        for (const wxString& line : lines) log(line);
        return ready;
    }
    finish_early();
    bool capture_early = false;
    const bool ready = find_device(log, capture_early);
    if (capture_early) open_capture_early();
    return ready;
}

bool prober_pcap::find_device(const log_sink& log, bool& capture_early)
{
    char text[20] = {};
    bool ready = true;
    capture_early = false;
    start6_ = ip_address();
    if (!find_local_address(text, sizeof text)) {
        // A machine without IPv4 starts from its IPv6 address, in the same
        // lines.
        if (find_local_address6(start6_)) {
            log(wxString("Local IP address : ") + address_label(start6_));
            return select_capture_device(log);
        }
        text[0] = '\0';
        log("Unable to resolve source ip. Check your internet connection");
        ready = false;
    }
    set_local_address(text);
    log(wxString("Local IP address : ") + wxString(text));
    if (!select_capture_device(log)) return false;
    capture_early = ready;
    return ready;
}

bool prober_pcap::select_capture_device(const log_sink& log)
{
    std::vector<capture_device> devices;
    std::string error;
    if (!list_capture_devices(devices, error)) {
        log(wxString("Error in pcap_findalldevs_ex: \n") + wxString(error.c_str()));
        return false;
    }
    const ip_address local = start6_.v6 ? start6_ : ip_address::ipv4(local_value_);
    const bool known = start6_.v6 || (!local_address_.empty() && local_value_ != INADDR_NONE);
    bool selected = false;
    for (const capture_device& device : devices) {
        if (!known || !carries_address(device, local)) continue;
        device_ = device.name;
        if (!start6_.v6) device4_ = device_;
        log(wxString("Selected device : ") + wxString(device_.c_str()));
        selected = true;
    }
    if (!selected) {
        log("No pcap device selected");
        return false;
    }
    return true;
}

// The kernel's choice of local address and the default gateway, against
// what the handles were set up for. A changed route gets new handles and a
// new link set-up with the next trace.
bool prober_pcap::route_changed()
{
    if (!link_.opened) return false;
    char text[20] = {};
    if (!find_local_address(text, sizeof text)) return false;
    const uint32_t local = inet_addr(text);
    char gateway_text[20] = {};
    uint32_t gateway = INADDR_NONE;
    find_gateway(gateway_text, sizeof gateway_text, local, gateway);
    if (local_address_ == text && gateway == gateway_) return false;
    // The early thread may still be setting up the handle for the old route.
    finish_early();
    std::string device;
    if (!interface_of_address(local, device)) return false;
    set_local_address(text);
    device_ = device;
    device4_ = device;
    return true;
}

bool prober_pcap::open(const ip_address& destination, uint16_t port, const log_sink& log)
{
    // An IPv6 trace sets the handles up for its own route.
    if (destination.v6)
        finish_early();
    else
        wait_for_early_stage();
    if (destination.v6) {
        if (!choose_ipv6_route(destination, log)) return false;
    } else if (!choose_ipv4_device(destination, log)) {
        return false;
    } else if (ipv6_) {
        leave_ipv6();
    } else if (route_changed()) {
        // A link set up ahead of its first trace is set up again quietly, as
        // that trace would have set it up in the first place.
        if (link_log_.empty())
            log(wxString("The route changed, setting up the link again : ") +
                wxString(device_.c_str()) + " , " + wxString(local_address_.c_str()));
        close_handles();
    }
    take_ring_if_ready(true);
    bool have_capture = bridging_;
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        have_capture = have_capture || capture_ != nullptr;
    }
    if (have_capture)
        drop_waiting_frames();
    else if (!open_capture_handle(log))
        return false;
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
    bridged_.clear();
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
    if (!link_.opened) open_link_ahead();
    return true;
}


void prober_pcap::open_link(const log_sink& log)
{
    if (ipv6_) {
        open_ethernet_link6(log);
        open_frame_sender_for_link(log);
        link_.opened = true;
        return;
    }
    log(wxString("Selected device has ip : ") +
        wxString(address_text(ip_address::ipv4(local_value_)).c_str()));
    if (framing_ == link_framing::ethernet)
        open_ethernet_link(log);
    else
        open_ip_link(log);
    open_frame_sender_for_link(log);
    link_.opened = true;
}

// Send times come from the capture of the probes themselves: the kernel
// stamps a frame as it passes the device's taps, on its way to the driver,
// with the clock that stamps arriving answers, and at the very point where
// any capture of the link sees it. A clock read by us before the send
// would add whatever delay the process meets between reading and sending
// (being descheduled on a busy machine). Transmit timestamps on the error
// queue (SO_TIMESTAMPING) would need the probe told apart by a counter that
// a dropped send shifts, and the capture handle's own sends never pass its
// tap, so frames leave through a socket of their own. A tunnel's IP sender
// is such a socket already.
void prober_pcap::open_frame_sender_for_link(const log_sink& log)
{
    if (framing_ != link_framing::ethernet || link_.frame_sender >= 0) return;
    link_.frame_sender = open_frame_sender(device_, link_.frame_sender_index);
    if (link_.frame_sender < 0)
        log(wxString("Could not open a socket for sending frames, probes leave through the "
                     "capture handle and are timed by the clock : ") +
            wxString(std::strerror(errno)));
}

void prober_pcap::open_ethernet_link(const log_sink& log)
{
    const in_addr_t local = local_value_;
    interface_hardware_address(device_, link_.own_mac);
    log(mac_text("Selected device has mac address : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", link_.own_mac));
    char gateway_text[20] = {};
    gateway_ = INADDR_NONE;
    find_gateway(gateway_text, sizeof gateway_text, local, gateway_);
    log(wxString("Selected device has gateway : ") + wxString(gateway_text));
    if (!neighbour_mac(device_, gateway_, link_.gateway_mac))
        arp_resolve(device_, local, link_.own_mac, gateway_, link_.gateway_mac);
    log(mac_text("Gateway Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X ", link_.gateway_mac));

    log(wxString("Opened interface for sending packets : ") + wxString(device_.c_str()));
}

// A tunnel carries IP packets as they are: no MAC addresses, no ARP. They
// leave through a packet socket of their own that names their protocol,
// not through the capture handle: libpcap cannot send on a cooked capture
// (PPP), and a VPN driver may drop a packet whose protocol is not given.
void prober_pcap::open_ip_link(const log_sink& log)
{
    log(wxString("Selected device has no Ethernet header (link type ") +
        wxString(link_type_.c_str()) +
        "), probes go out as bare IP packets : " + wxString(device_.c_str()));
    char gateway_text[20] = {};
    gateway_ = INADDR_NONE;
    if (find_gateway(gateway_text, sizeof gateway_text, local_value_, gateway_))
        log(wxString("Selected device has gateway : ") + wxString(gateway_text));
    link_.ip_sender = open_ip_sender(device_, link_.ip_sender_index);
    if (link_.ip_sender < 0) {
        log(wxString("Could not open a socket for sending packets : ") +
            wxString(std::strerror(errno)));
        return;
    }
    log(wxString("Opened interface for sending packets : ") + wxString(device_.c_str()));
}

bool prober_pcap::send_packet(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                              const log_sink& log)
{
    if (link_.ip_sender < 0) return false;
    handed_over_us = now_us();
    if (send_ip_packet(link_.ip_sender, link_.ip_sender_index, packet, length)) return true;
    log(wxString(std::strerror(errno)));
    return false;
}

bool prober_pcap::send_frame(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                             const log_sink& log)
{
    if (framing_ != link_framing::ethernet)
        return send_packet(packet, length, handed_over_us, log);
    if (length > frame_capacity - ethernet_header_length) return false;
    uint8_t frame[frame_capacity];
    std::memcpy(frame, next_hop_mac_, 6);
    std::memcpy(frame + 6, link_.own_mac, 6);
    frame[12] = ipv6_ ? 0x86 : 0x08;
    frame[13] = ipv6_ ? 0xDD : 0x00;
    std::memcpy(frame + ethernet_header_length, packet, length);
    // Read before the frame is handed over: on a veth link the whole path,
    // answer included, can run inside the send call, and a time read after
    // it would have such answers arrive before their probe. It stands only
    // until the capture shows the frame leaving.
    handed_over_us = now_us();
    const size_t frame_length = length + ethernet_header_length;
    if (link_.frame_sender >= 0) {
        if (send_ethernet_frame(link_.frame_sender, link_.frame_sender_index, frame, frame_length))
            return true;
        log(wxString(std::strerror(errno)));
        return false;
    }
    // Without a socket of its own the frame leaves through the handle, which
    // the bridge's trace may not have yet.
    if (bridging_) finish_early();
    if (capture_ == nullptr) return false;
    if (pcap_sendpacket(capture_, frame, static_cast<int>(frame_length)) == -1) {
        log(wxString(pcap_geterr(capture_)));
        return false;
    }
    return true;
}

// A destination on the link itself (no router in between, as the routing
// table says) gets the frames at its own MAC, from the neighbour table or
// our own ARP requests: a router would send them back onto the same link,
// and count as a hop. Every other destination's frames go to the gateway.
// False, logged, when the destination's MAC cannot be found.
bool prober_pcap::aim_frames(const log_sink& log)
{
    const next_hop_kind hop = next_hop(destination_, gateway6_, next_hop_mac_, log);
    if (hop == next_hop_kind::on_link)
        log(mac_text("Destination is on the local link, Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X",
                     next_hop_mac_));
    return hop != next_hop_kind::none;
}

prober_pcap::next_hop_kind prober_pcap::next_hop(const ip_address& destination,
                                                 const ip_address& gateway6, uint8_t mac[6],
                                                 const log_sink& log)
{
    std::memcpy(mac, link_.gateway_mac, 6);
    if (framing_ != link_framing::ethernet) return next_hop_kind::gateway;
    if (destination.v6) {
        if (gateway6.v6 && gateway6 == gateway6_) return next_hop_kind::gateway;
        const ip_address& next = gateway6.v6 ? gateway6 : destination;
        if (neighbour_of(next, mac))
            return gateway6.v6 ? next_hop_kind::gateway : next_hop_kind::on_link;
        log((gateway6.v6 ? "Gateway does not answer Neighbour Solicitations : "
                         : "Destination is on the local link and does not answer Neighbour "
                           "Solicitations : ") +
            address_label(next));
        return next_hop_kind::none;
    }
    const uint32_t value = destination.ipv4_value();
    if (value == gateway_ || !route_is_on_link(value, device_)) return next_hop_kind::gateway;
    if (neighbour_mac(device_, value, mac) ||
        arp_resolve(device_, local_value_, link_.own_mac, value, mac))
        return next_hop_kind::on_link;
    log("Destination is on the local link and does not answer ARP : " +
        wxString(address_text(destination).c_str()));
    return next_hop_kind::none;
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
    for (const round_hops& hops : rounds_of(list)) {
        if (list.matching == probe_matching::rounds)
            send_target_round(hops.target, hops.round, hops.tcp, hops.icmp, log);
        else if (hops.target == 0 && hops.round == 1)
            send_burst(hops.tcp, hops.icmp, log);
    }
    send_udp(list, log);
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
    take_link(log);
    if (!aim_frames(log)) {
        // Nothing left; whatever is captured now answers no probe of ours.
        if (burst_start_us_ == 0) burst_start_us_ = now_us();
        return;
    }
    probe_context context;
    context.source = local_value_;
    context.destination = destination_.ipv4_value();
    context.destination_port = destination_port_;
    context.ipv6 = ipv6_;
    context.source6 = source6_;
    context.destination6 = destination_;
    context.round = round;
    if (ipv6_)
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
