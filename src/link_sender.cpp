#include "link_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wx/time.h>

#include "link_ipv6.h"
#include "link_linux.h"

namespace {

constexpr size_t ethernet_header_length = 14;
constexpr size_t frame_capacity = 4096;

int64_t now_us() { return wxGetUTCTimeUSec().GetValue(); }

}  // namespace

wxString link_sender::mac_text(const char* format, const uint8_t mac[6])
{
    return wxString::Format(format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void link_sender::open(const log_sink& log)
{
    if (route_.ipv6()) {
        open_ethernet_link6(log);
        open_frame_socket(log);
        opened_ = true;
        return;
    }
    log(wxString("Selected device has ip : ") +
        wxString(address_text(ip_address::ipv4(route_.local_value())).c_str()));
    if (capture_.framing() == link_framing::ethernet)
        open_ethernet_link(log);
    else
        open_ip_link(log);
    open_frame_socket(log);
    opened_ = true;
}

void link_sender::open_ahead()
{
    std::vector<wxString> lines;
    open([&lines](const wxString& text) { lines.push_back(text.Clone()); });
    held_log_.swap(lines);
}

void link_sender::open_ahead_if_known()
{
    if (!capture_.is_open()) return;
    if (opened_ || route_.ipv6() || route_.started_on_ipv6() ||
        capture_.framing() != link_framing::ethernet)
        return;
    char gateway_text[20] = {};
    uint32_t gateway = INADDR_NONE;
    uint8_t mac[6];
    if (!find_gateway(gateway_text, sizeof gateway_text, route_.local_value(), gateway) ||
        !neighbour_mac(route_.device(), gateway, mac))
        return;
    open_ahead();
}

void link_sender::take(const log_sink& log)
{
    if (!opened_) open(log);
    for (const wxString& line : held_log_) log(line);
    held_log_.clear();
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
void link_sender::open_frame_socket(const log_sink& log)
{
    if (capture_.framing() != link_framing::ethernet || frame_sender_ >= 0) return;
    frame_sender_ = ::open_frame_sender(route_.device(), frame_sender_index_);
    if (frame_sender_ < 0)
        log(wxString("Could not open a socket for sending frames, probes leave through the "
                     "capture handle and are timed by the clock : ") +
            wxString(std::strerror(errno)));
}

void link_sender::open_ethernet_link(const log_sink& log)
{
    const std::string& device = route_.device();
    const in_addr_t local = route_.local_value();
    interface_hardware_address(device, own_mac_);
    log(mac_text("Selected device has mac address : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", own_mac_));
    char gateway_text[20] = {};
    route_.find_gateway4(gateway_text, sizeof gateway_text);
    const uint32_t gateway = route_.gateway();
    log(wxString("Selected device has gateway : ") + wxString(gateway_text));
    if (!neighbour_mac(device, gateway, gateway_mac_))
        arp_resolve(device, local, own_mac_, gateway, gateway_mac_);
    log(mac_text("Gateway Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X ", gateway_mac_));

    log(wxString("Opened interface for sending packets : ") + wxString(device.c_str()));
}

// A tunnel carries IP packets as they are: no MAC addresses, no ARP. They
// leave through a packet socket of their own that names their protocol,
// not through the capture handle: libpcap cannot send on a cooked capture
// (PPP), and a VPN driver may drop a packet whose protocol is not given.
void link_sender::open_ip_link(const log_sink& log)
{
    const std::string& device = route_.device();
    log(wxString("Selected device has no Ethernet header (link type ") +
        wxString(capture_.link_type().c_str()) +
        "), probes go out as bare IP packets : " + wxString(device.c_str()));
    char gateway_text[20] = {};
    if (route_.find_gateway4(gateway_text, sizeof gateway_text))
        log(wxString("Selected device has gateway : ") + wxString(gateway_text));
    ip_sender_ = open_ip_sender(device, ip_sender_index_);
    if (ip_sender_ < 0) {
        log(wxString("Could not open a socket for sending packets : ") +
            wxString(std::strerror(errno)));
        return;
    }
    log(wxString("Opened interface for sending packets : ") + wxString(device.c_str()));
}

void link_sender::open_ethernet_link6(const log_sink& log)
{
    log(wxString("Selected device has ip : ") + address_label(route_.source6()));
    if (capture_.framing() != link_framing::ethernet) {
        open_ip_link(log);
        return;
    }
    const ip_address& gateway6 = route_.gateway6();
    interface_hardware_address(route_.device(), own_mac_);
    log(mac_text("Selected device has mac address : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", own_mac_));
    if (!gateway6.v6) return;
    log(wxString("Selected device has gateway : ") + address_label(gateway6));
    if (!neighbour_of(gateway6, gateway_mac_))
        log("Gateway does not answer Neighbour Solicitations : " + address_label(gateway6));
    log(mac_text("Gateway Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X ", gateway_mac_));
    log(wxString("Opened interface for sending packets : ") + wxString(route_.device().c_str()));
}

bool link_sender::neighbour_of(const ip_address& address, uint8_t mac[6])
{
    return neighbour_mac6(route_.device(), address, mac) ||
           solicit_neighbour(route_.device(), route_.source6(), own_mac_, address, mac);
}

// A destination on the link itself (no router in between, as the routing
// table says) gets the frames at its own MAC, from the neighbour table or
// our own ARP requests or Neighbour Solicitations: a router would send them
// back onto the same link, and count as a hop. Every other destination's
// frames go to the gateway.
link_sender::next_hop_kind link_sender::next_hop(const ip_address& destination,
                                                 const ip_address& gateway6, uint8_t mac[6],
                                                 const log_sink& log)
{
    std::memcpy(mac, gateway_mac_, 6);
    if (capture_.framing() != link_framing::ethernet) return next_hop_kind::gateway;
    if (destination.v6) {
        if (gateway6.v6 && gateway6 == route_.gateway6()) return next_hop_kind::gateway;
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
    if (!route_.on_link(value)) return next_hop_kind::gateway;
    if (neighbour_mac(route_.device(), value, mac) ||
        arp_resolve(route_.device(), route_.local_value(), own_mac_, value, mac))
        return next_hop_kind::on_link;
    log("Destination is on the local link and does not answer ARP : " +
        wxString(address_text(destination).c_str()));
    return next_hop_kind::none;
}

bool link_sender::send_packet(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                              const log_sink& log)
{
    if (ip_sender_ < 0) return false;
    handed_over_us = now_us();
    if (send_ip_packet(ip_sender_, ip_sender_index_, packet, length)) return true;
    log(wxString(std::strerror(errno)));
    return false;
}

bool link_sender::send(const uint8_t mac[6], const uint8_t* packet, size_t length,
                       int64_t& handed_over_us, const log_sink& log)
{
    if (capture_.framing() != link_framing::ethernet)
        return send_packet(packet, length, handed_over_us, log);
    if (length > frame_capacity - ethernet_header_length) return false;
    uint8_t frame[frame_capacity];
    std::memcpy(frame, mac, 6);
    std::memcpy(frame + 6, own_mac_, 6);
    frame[12] = route_.ipv6() ? 0x86 : 0x08;
    frame[13] = route_.ipv6() ? 0xDD : 0x00;
    std::memcpy(frame + ethernet_header_length, packet, length);
    // Read before the frame is handed over: on a veth link the whole path,
    // answer included, can run inside the send call, and a time read after
    // it would have such answers arrive before their probe. It stands only
    // until the capture shows the frame leaving.
    handed_over_us = now_us();
    const size_t frame_length = length + ethernet_header_length;
    if (frame_sender_ >= 0) {
        if (send_ethernet_frame(frame_sender_, frame_sender_index_, frame, frame_length))
            return true;
        log(wxString(std::strerror(errno)));
        return false;
    }
    // Without a socket of its own the frame leaves through the handle.
    return capture_.send_through_handle(frame, frame_length, log);
}

void link_sender::close()
{
    if (ip_sender_ >= 0) ::close(ip_sender_);
    if (frame_sender_ >= 0) ::close(frame_sender_);
    opened_ = false;
    std::memset(own_mac_, 0, sizeof own_mac_);
    std::memset(gateway_mac_, 0, sizeof gateway_mac_);
    ip_sender_ = -1;
    ip_sender_index_ = 0;
    frame_sender_ = -1;
    frame_sender_index_ = 0;
    held_log_.clear();
}
