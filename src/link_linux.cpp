#include "link_linux.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "link_ipv6.h"
#include "settings.h"

namespace {

// Closes a descriptor on every path.
struct socket_guard {
    int fd;
    ~socket_guard()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Copies the whole value or nothing. strnlen stops at size, so a value whose terminator would not
// fit comes out as length == size and leaves text empty: with size 16, 15 characters fit and 16 do
// not.
bool copy_text(char* text, size_t size, const char* value)
{
    if (size == 0)
        return false;
    const size_t length = strnlen(value, size);
    if (length >= size) {
        text[0] = '\0';
        return false;
    }
    memcpy(text, value, length + 1);
    return true;
}

bool read_hardware(const std::string& name, sockaddr& hardware)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    socket_guard s{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return false;
    ifreq request{};
    // The name is shorter than IFNAMSIZ and request starts out zeroed, so the copy is terminated
    // without a null of its own.
    memcpy(request.ifr_name, name.c_str(), name.size());
    if (ioctl(s.fd, SIOCGIFHWADDR, &request) != 0)
        return false;
    hardware = request.ifr_hwaddr;
    return true;
}

// mac is written only once all six groups have been read, so a failed parse leaves it as it was.
bool parse_mac(const std::string& text, uint8_t mac[6])
{
    unsigned value[6];
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &value[0], &value[1], &value[2], &value[3],
               &value[4], &value[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(value[i]);
    return true;
}

// ARP over Ethernet for IPv4, without the Ethernet header (a SOCK_DGRAM
// packet socket adds and strips it).
struct arp_packet {
    uint8_t bytes[28];
};

// The head says Ethernet, IPv4, address lengths 6 and 4, and operation 1, a request. The sender's
// hardware address follows at byte 8, its IPv4 address at 14 and the target's at 24; bytes 18 to
// 23, the hardware address being asked for, stay zero.
arp_packet make_request(uint32_t local_address, const uint8_t own_mac[6], uint32_t target)
{
    arp_packet p{};
    const uint8_t head[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    memcpy(p.bytes, head, sizeof head);
    memcpy(p.bytes + 8, own_mac, 6);
    memcpy(p.bytes + 14, &local_address, 4);
    memcpy(p.bytes + 24, &target, 4);
    return p;
}

// The head differs from make_request's in its last byte: operation 2, a reply. The sender fields
// then describe the target, its IPv4 address at byte 14 and its hardware address at 8. Longer
// input is accepted, since short Ethernet frames arrive padded.
bool is_reply_from(const uint8_t* bytes, ssize_t length, uint32_t target, uint8_t mac[6])
{
    if (length < 28)
        return false;
    const uint8_t head[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
    if (memcmp(bytes, head, sizeof head) != 0 || memcmp(bytes + 14, &target, 4) != 0)
        return false;
    memcpy(mac, bytes + 8, 6);
    return true;
}

// One line of /proc/net/route. The kernel prints every address field as the
// hexadecimal value of the 32-bit word as it lies in memory, so the parsed
// numbers are already in network byte order.
struct route_entry {
    std::string interface;
    uint32_t destination = 0;
    uint32_t gateway = 0;
    unsigned flags = 0;
    unsigned long metric = 0;
    uint32_t mask = 0;
};

bool parse_route(const std::string& line, route_entry& entry)
{
    std::istringstream fields(line);
    unsigned long destination = 0, via = 0, flags = 0, refcount = 0, use = 0, mask = 0;
    fields >> entry.interface >> std::hex >> destination >> via >> flags >> std::dec >> refcount >>
        use >> entry.metric >> std::hex >> mask;
    if (!fields)
        return false;
    entry.destination = static_cast<uint32_t>(destination);
    entry.gateway = static_cast<uint32_t>(via);
    entry.flags = static_cast<unsigned>(flags);
    entry.mask = static_cast<uint32_t>(mask);
    return true;
}

std::vector<route_entry> read_routes()
{
    std::vector<route_entry> routes;
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);
    // One entry serves all lines, as a successful parse sets every field.
    route_entry entry;
    while (std::getline(table, line))
        if (parse_route(line, entry) && (entry.flags & RTF_UP) != 0)
            routes.push_back(entry);
    return routes;
}

bool await_reply(int fd, uint32_t target, uint8_t mac[6], int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    // The deadline is fixed once, so unrelated ARP packets cannot stretch the wait: with
    // timeout_ms 1000 and such a packet after 400 ms, the next poll gets 600. A poll that fails or
    // times out returns to the check at the top, which ends the loop.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[128];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0 && is_reply_from(buffer, n, target, mac))
            return true;
    }
}

}  // namespace

bool find_local_address(char* text, size_t size)
{
    const std::optional<ip_address> towards = parse_address(settings::route_probe_address);
    ip_address local;
    if (!towards || !source_address_for(*towards, local))
        return false;
    return copy_text(text, size, address_text(local).c_str());
}

bool interface_of_address(uint32_t address, std::string& name)
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    bool found = false;
    for (ifaddrs* a = all; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == address) {
            // Copied before freeifaddrs, since ifa_name points into the list.
            name = a->ifa_name;
            found = true;
        }
    }
    freeifaddrs(all);
    return found;
}

bool is_local_broadcast(uint32_t address)
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    bool found = false;
    for (ifaddrs* a = all; a != nullptr && !found; a = a->ifa_next) {
        // ifa_broadaddr shares its storage with the peer address of a point-to-point link, so it
        // is a broadcast address only when IFF_BROADCAST is set.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
            !(a->ifa_flags & IFF_BROADCAST) || a->ifa_broadaddr == nullptr)
            continue;
        found = reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr == address;
    }
    freeifaddrs(all);
    return found;
}

bool interface_hardware_address(const std::string& name, uint8_t mac[6])
{
    sockaddr hardware{};
    if (!read_hardware(name, hardware) || hardware.sa_family != ARPHRD_ETHER)
        return false;
    memcpy(mac, hardware.sa_data, 6);
    return true;
}

bool find_gateway(char* text, size_t size, uint32_t local_address, uint32_t& gateway)
{
    // Set before the first return, so that a caller finds defined values when no gateway turns up.
    gateway = INADDR_NONE;
    copy_text(text, size, "");
    std::string interface;
    if (!interface_of_address(local_address, interface))
        return false;
    unsigned long best_metric = 0;
    bool found = false;
    for (const route_entry& route : read_routes()) {
        if (route.interface != interface || route.destination != 0 || route.mask != 0 ||
            (route.flags & RTF_GATEWAY) == 0)
            continue;
        if (!found || route.metric < best_metric) {
            found = true;
            best_metric = route.metric;
            gateway = route.gateway;
        }
    }
    if (!found)
        return false;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &gateway, dotted, sizeof dotted);
    return copy_text(text, size, dotted);
}

bool route_is_on_link(uint32_t destination, const std::string& interface)
{
    const route_entry* best = nullptr;
    const std::vector<route_entry> routes = read_routes();
    for (const route_entry& route : routes) {
        if ((destination & route.mask) != route.destination)
            continue;
        const uint32_t length = ntohl(route.mask), best_length = best ? ntohl(best->mask) : 0;
        if (best == nullptr || length > best_length ||
            (length == best_length && route.metric < best->metric))
            best = &route;
    }
    return best != nullptr && best->interface == interface &&
           (best->flags & (RTF_GATEWAY | RTF_REJECT)) == 0;
}

// Appends to networks without clearing it. An IPv6 entry fills in only address6, an IPv4 entry
// address and, if there is one, netmask; other families are skipped.
bool own_networks(std::vector<own_network>& networks)
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET6) {
            own_network network;
            network.address6 = ip_address::ipv6(
                reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr.s6_addr);
            networks.push_back(network);
            continue;
        }
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        own_network network;
        network.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if (a->ifa_netmask != nullptr)
            network.netmask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        networks.push_back(network);
    }
    freeifaddrs(all);
    return true;
}

bool neighbour_mac(const std::string& interface, uint32_t address, uint8_t mac[6])
{
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string ip, type, flags, hardware, mask, device;
        fields >> ip >> type >> flags >> hardware >> mask >> device;
        in_addr parsed{};
        if (!fields || device != interface || inet_pton(AF_INET, ip.c_str(), &parsed) != 1 ||
            parsed.s_addr != address)
            continue;
        // The column reads like 0x2, and base 16 accepts the prefix. Without ATF_COM the entry is
        // not resolved, so its hardware address cannot be used.
        const unsigned long value = strtoul(flags.c_str(), nullptr, 16);
        uint8_t found[6];
        if ((value & ATF_COM) == 0 || !parse_mac(hardware, found))
            continue;
        static const uint8_t zero[6] = {};
        if (memcmp(found, zero, 6) == 0)
            continue;
        memcpy(mac, found, 6);
        return true;
    }
    return false;
}

bool arp_resolve(const std::string& interface, uint32_t local_address, const uint8_t own_mac[6],
                 uint32_t target, uint8_t mac[6], int tries, int timeout_ms)
{
    const unsigned index = if_nametoindex(interface.c_str());
    if (index == 0 || target == INADDR_NONE || target == 0)
        return false;
    // Made with protocol 0 and given ARP by bind: a socket made with a
    // protocol already listens on every device, and binding it to one waits
    // for a grace period of the kernel (milliseconds, tens on an idle machine).
    socket_guard s{socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return false;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(index);
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)
        return false;
    sockaddr_ll broadcast = link;
    broadcast.sll_halen = 6;
    memset(broadcast.sll_addr, 0xFF, 6);
    const arp_packet request = make_request(local_address, own_mac, target);
    for (int i = 0; i < tries; ++i) {
        if (sendto(s.fd, request.bytes, sizeof request.bytes, 0,
                   reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast) < 0)
            continue;
        if (await_reply(s.fd, target, mac, timeout_ms))
            return true;
    }
    return false;
}

// The caller owns the returned descriptor and has to close it. index is 0 when the interface is
// unknown.
int open_ip_sender(const std::string& interface, int& index)
{
    index = static_cast<int>(if_nametoindex(interface.c_str()));
    if (index == 0)
        return -1;
    // Protocol 0: the socket receives nothing, it only sends.
    return socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int open_frame_sender(const std::string& interface, int& index)
{
    index = static_cast<int>(if_nametoindex(interface.c_str()));
    if (index == 0)
        return -1;
    // Protocol 0, as for the IP sender: no ring, nothing received.
    return socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
}

bool send_ethernet_frame(int sender, int index, const uint8_t* frame, size_t length)
{
    // An Ethernet header is 14 bytes: two six-byte addresses, then the EtherType at offset 12,
    // already big-endian as sll_protocol wants it.
    if (length < 14)
        return false;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    std::memcpy(&to.sll_protocol, frame + 12, 2);  // the frame's own EtherType
    to.sll_ifindex = index;
    const ssize_t sent =
        sendto(sender, frame, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(length);
}

// The high four bits of the first byte are the IP version: 0x45 gives 4 and ETH_P_IP, 0x60 gives 6
// and ETH_P_IPV6. An empty packet is not read and counts as IPv4.
bool send_ip_packet(int sender, int index, const uint8_t* packet, size_t length)
{
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    // The packet's protocol for the device and its driver (a VPN's driver
    // may drop a packet whose protocol does not match its IP version).
    to.sll_protocol = htons(length > 0 && packet[0] >> 4 == 6 ? ETH_P_IPV6 : ETH_P_IP);
    to.sll_ifindex = index;
    const ssize_t sent =
        sendto(sender, packet, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(length);
}
