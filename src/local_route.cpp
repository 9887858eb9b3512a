/*
 * Answers from the kernel's tables where probes start and which way they leave, and keeps that
 * answer as the state the link and capture handles are set up from. find_device runs first and
 * picks the address and device; before later traces, changed and the two choose methods compare
 * that state with the kernel's current view and replace it when it differs. Callers' handles
 * depend on these fields, so before_change runs ahead of any overwrite. device_ follows the family
 * in use, while device4_ remembers the IPv4 device so that leave_ipv6 can return to it.
 */
#include "local_route.h"

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

#include "capture_pcap.h"
#include "link_ipv6.h"
#include "link_linux.h"

void local_route::set_local_address(const std::string& dotted)
{
    // The text and the numeric form must change together: changed compares the text, while filters
    // by value, such as select_capture_device, use the number.
    local_address_ = dotted;
    local_value_ = inet_addr(dotted.c_str());
}

bool local_route::find_device(const log_sink& log, bool& capture_early)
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
            // capture_early stays false here, so a start from IPv6 never asks for an early
            // capture.
            return select_capture_device(log);
        }
        text[0] = '\0';
        log("Unable to resolve source ip. Check your internet connection");
        ready = false;
    }
    // With no address found, the text is empty, so select_capture_device matches no device and the
    // whole call returns false.
    set_local_address(text);
    log(wxString("Local IP address : ") + wxString(text));
    if (!select_capture_device(log)) return false;
    capture_early = ready;
    return ready;
}

bool local_route::select_capture_device(const log_sink& log)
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
    // The loop does not stop at a match: each one is logged, and the last one listed is the device
    // kept.
    for (const capture_device& device : devices) {
        if (!known || !carries_address(device, local)) continue;
        device_ = device.name;
        // Left empty on an IPv6 start, which is how choose_ipv4_device knows it still has to look.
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

// A changed route gets new handles and a new link set-up with the next
// trace.
bool local_route::changed(const on_change& before_change)
{
    char text[20] = {};
    // Having no IPv4 address at the moment counts as unchanged, so the present route stays.
    if (!find_local_address(text, sizeof text)) return false;
    const uint32_t local = inet_addr(text);
    char gateway_text[20] = {};
    uint32_t gateway = INADDR_NONE;
    find_gateway(gateway_text, sizeof gateway_text, local, gateway);
    // gateway_ is only compared here; find_gateway4 stores the new one when the link is next set
    // up.
    if (local_address_ == text && gateway == gateway_) return false;
    before_change();
    std::string device;
    if (!interface_of_address(local, device)) return false;
    set_local_address(text);
    device_ = device;
    device4_ = device;
    return true;
}

// A machine that started without IPv4 looks for it again (a route may have
// come since).
bool local_route::choose_ipv4_device(const ip_address& destination, const log_sink& log)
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
    // During an IPv6 trace device_ belongs to that route, so only device4_ is filled and
    // leave_ipv6 brings it in later.
    if (!ipv6_) device_ = device;
    return true;
}

// Handles set up for IPv4, or for another IPv6 route, are let go: the
// capture filter names the local address, and the link its next router.
bool local_route::choose_ipv6_route(const ip_address& destination, const log_sink& log,
                                    const on_change& before_change)
{
    ip_address source;
    route6 route;
    if (!find_route6(destination, route) || !source_address_for(destination, source)) {
        log("No IPv6 route to : " + address_label(destination));
        return false;
    }
    // All four must match for the handles to be kept; a new gateway alone is enough to replace
    // them.
    if (ipv6_ && source == source6_ && route.device == device_ && route.gateway == gateway6_)
        return true;
    before_change();
    ipv6_ = true;
    device_ = route.device;
    source6_ = source;
    gateway6_ = route.gateway;
    log(wxString("Local IPv6 address : ") + address_label(source6_) + " , " + wxString(device_.c_str()));
    return true;
}

void local_route::leave_ipv6()
{
    ipv6_ = false;
    device_ = device4_;
    source6_ = ip_address();
    gateway6_ = ip_address();
}

// Its frames go to its next router, or to itself on the link, at the
// hardware address Neighbour Discovery finds.
bool local_route::beside_others6(const ip_address& destination, ip_address& gateway,
                                 const log_sink& log) const
{
    route6 route;
    ip_address source;
    // The gateway is not compared: targets may have different routers as long as device and source
    // agree, and each gets its own back.
    if (!find_route6(destination, route) || !source_address_for(destination, source) ||
        route.device != device_ || source != source6_) {
        log("Cannot trace " + address_label(destination) +
            " beside the other targets : its route leaves by another device or address");
        return false;
    }
    gateway = route.gateway;
    return true;
}

bool local_route::find_gateway4(char* text, size_t size)
{
    // Cleared first, so that a failed search cannot leave the previous gateway in place.
    gateway_ = INADDR_NONE;
    return find_gateway(text, size, local_value_, gateway_);
}

bool local_route::on_link(uint32_t destination) const
{
    return destination != gateway_ && route_is_on_link(destination, device_);
}

ip_address local_route::local_ip() const
{
    return ipv6_ ? source6_ : ip_address::ipv4(local_value_);
}

std::string local_route::source_address() const
{
    return ipv6_ ? address_text(source6_) : local_address_;
}

std::string local_route::local_address() const
{
    // Unlike source_address, this ignores the family of the current trace and falls back to the
    // start-up IPv6 address only while no IPv4 address is known.
    return local_address_.empty() && start6_.v6 ? address_text(start6_) : local_address_;
}

probe_context local_route::context_to(const ip_address& destination, uint16_t port) const
{
    probe_context context;
    context.source = local_value_;
    context.destination = destination.ipv4_value();
    context.destination_port = port;
    context.ipv6 = ipv6_;
    context.source6 = source6_;
    context.destination6 = destination;
    return context;
}

// A device name never holds a slash, so the path stays inside the
// directory.
int local_route::device_mtu() const
{
    if (device_.empty() || device_.find('/') != std::string::npos) return 0;
    std::ifstream in("/sys/class/net/" + device_ + "/mtu");
    int mtu = 0;
    // A missing file, unreadable text or a negative number all end as 0, the unknown value; a file
    // holding 1500 gives 1500.
    if (!(in >> mtu) || mtu < 0) return 0;
    return mtu;
}
