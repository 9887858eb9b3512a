// The IPv6 side of the libpcap prober: the route and source address of an
// IPv6 destination, the next router's hardware address, and going back to
// IPv4. The probes, the capture and the matching are those of prober_pcap.
#include <arpa/inet.h>

#include <cstring>

#include "link_ipv6.h"
#include "link_linux.h"
#include "prober_pcap.h"

ip_address prober_pcap::local_ip() const
{
    return ipv6_ ? source6_ : ip_address::ipv4(local_value_);
}

std::string prober_pcap::source_address() const
{
    return ipv6_ ? address_text(source6_) : local_address_;
}

std::string prober_pcap::local_address() const
{
    return local_address_.empty() && start6_.v6 ? address_text(start6_) : local_address_;
}

bool prober_pcap::has_route(const ip_address& destination) const
{
    return ::has_route(destination);
}

// An IPv4 trace needs the device of the IPv4 local address. A machine that
// started without IPv4 looks for it again (a route may have come since).
bool prober_pcap::choose_ipv4_device(const ip_address& destination, const log_sink& log)
{
    if (!device4_.empty()) return true;
    char text[20] = {};
    std::string device;
    if (!find_local_address(text, sizeof text) || !interface_of_address(inet_addr(text), device)) {
        log("No IPv4 route to : " + address_label(destination));
        return false;
    }
    set_local_address(text);
    device4_ = device;
    if (!ipv6_) device_ = device;
    return true;
}

// The kernel's source address and route for the destination. Handles set
// up for IPv4, or for another IPv6 route, are closed: the capture filter
// names the local address, and the link its next router.
bool prober_pcap::choose_ipv6_route(const ip_address& destination, const log_sink& log)
{
    ip_address source;
    route6 route;
    if (!find_route6(destination, route) || !source_address_for(destination, source)) {
        log("No IPv6 route to : " + address_label(destination));
        return false;
    }
    if (ipv6_ && source == source6_ && route.device == device_ && route.gateway == gateway6_)
        return true;
    close_handles();
    ipv6_ = true;
    device_ = route.device;
    source6_ = source;
    gateway6_ = route.gateway;
    log(wxString("Local IPv6 address : ") + address_label(source6_) + " , " + wxString(device_.c_str()));
    return true;
}

void prober_pcap::leave_ipv6()
{
    close_handles();
    ipv6_ = false;
    device_ = device4_;
    source6_ = ip_address();
    gateway6_ = ip_address();
}

bool prober_pcap::neighbour_of(const ip_address& address, uint8_t mac[6])
{
    return neighbour_mac6(device_, address, mac) ||
           solicit_neighbour(device_, source6_, link_.own_mac, address, mac);
}

void prober_pcap::open_ethernet_link6(const log_sink& log)
{
    log(wxString("Selected device has ip : ") + address_label(source6_));
    if (framing_ != link_framing::ethernet) {
        open_ip_link(log);
        return;
    }
    interface_hardware_address(device_, link_.own_mac);
    log(mac_text("Selected device has mac address : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", link_.own_mac));
    if (!gateway6_.v6) return;
    log(wxString("Selected device has gateway : ") + address_label(gateway6_));
    if (!neighbour_of(gateway6_, link_.gateway_mac))
        log("Gateway does not answer Neighbour Solicitations : " + address_label(gateway6_));
    log(mac_text("Gateway Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X ", link_.gateway_mac));
    log(wxString("Opened interface for sending packets : ") + wxString(device_.c_str()));
}

