#include "link_ipv6.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "neighbour_discovery.h"
#include "settings.h"

namespace {

// Closes its socket on every return path, early failures included. It must not be copied, or the
// same number would be closed twice.
struct descriptor {
    int fd;
    ~descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

// One line of /proc/net/ipv6_route: destination, prefix length, source and
// its prefix length, next hop, metric, use and reference counts, flags and
// device, the addresses as 32 hexadecimal digits.
struct route_line {
    uint8_t destination[16] = {};
    int prefix = 0;
    uint8_t next_hop[16] = {};
    unsigned long metric = 0;
    unsigned long flags = 0;
    std::string device;
};

// Takes two digits per byte, so "fe80..." starts with 0xfe, 0x80. strtoul stops at the first
// character that is not a digit, and the check of `end` then rejects the text; `bytes` may be
// partly written by that time.
bool parse_hex_address(const std::string& text, uint8_t bytes[16])
{
    if (text.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        char* end = nullptr;
        bytes[i] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
        if (end != pair + 2) return false;
    }
    return true;
}

// A table that cannot be opened gives an empty list, the same as a machine without IPv6 routes.
// Lines with missing fields or malformed addresses are skipped.
std::vector<route_line> read_routes6()
{
    std::vector<route_line> routes;
    std::ifstream table("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, source_prefix, next_hop, metric, uses, refs,
            flags;
        route_line route;
        fields >> destination >> prefix >> source >> source_prefix >> next_hop >> metric >> uses >>
            refs >> flags >> route.device;
        if (!fields || !parse_hex_address(destination, route.destination) ||
            !parse_hex_address(next_hop, route.next_hop))
            continue;
        // The numbers in this table are hexadecimal as well: "40" is a prefix of 64 bits, "80" one
        // of 128.
        route.prefix = static_cast<int>(std::strtol(prefix.c_str(), nullptr, 16));
        route.metric = std::strtoul(metric.c_str(), nullptr, 16);
        route.flags = std::strtoul(flags.c_str(), nullptr, 16);
        if (route.prefix >= 0 && route.prefix <= 128) routes.push_back(route);
    }
    return routes;
}

// Compares whole bytes first, then the leading bits of the next one. For a /61, 7 bytes are
// compared and the mask for the eighth is 0xF8. A /128 returns before the mask step, which would
// read past the sixteenth byte; a /0 matches every address.
bool prefix_matches(const uint8_t* address, const uint8_t* network, int prefix)
{
    const int whole = prefix / 8, bits = prefix % 8;
    if (std::memcmp(address, network, static_cast<size_t>(whole)) != 0) return false;
    if (bits == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - bits));
    return (address[whole] & mask) == (network[whole] & mask);
}

constexpr unsigned long route_local = 0x80000000ul;  // the kernel's RTF_LOCAL

}  // namespace

// Connecting a UDP socket sends no packet: the kernel just picks a route and a source address,
// which getsockname then reads back. `source` is written only on success.
bool source_address_for(const ip_address& destination, ip_address& source)
{
    sockaddr_storage peer{};
    socklen_t length;
    if (destination.v6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(settings::route_probe_port);
        std::memcpy(&v6->sin6_addr, destination.bytes.data(), 16);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(settings::route_probe_port);
        std::memcpy(&v4->sin_addr, destination.bytes.data(), 4);
        length = sizeof *v4;
    }
    descriptor s{socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0 || connect(s.fd, reinterpret_cast<sockaddr*>(&peer), length) != 0) return false;
    sockaddr_storage own{};
    socklen_t own_length = sizeof own;
    if (getsockname(s.fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0) return false;
    if (destination.v6) {
        source = ip_address::ipv6(reinterpret_cast<sockaddr_in6*>(&own)->sin6_addr.s6_addr);
    } else {
        source = ip_address::ipv4(reinterpret_cast<sockaddr_in*>(&own)->sin_addr.s_addr);
    }
    return true;
}

// There is a route when the kernel can choose a source address for the destination; the address
// itself is dropped.
bool has_route(const ip_address& destination)
{
    ip_address source;
    return source_address_for(destination, source);
}

// The local address is the one the kernel would use towards the configured probe address, so a
// machine without a route there has none.
bool find_local_address6(ip_address& local)
{
    const std::optional<ip_address> towards = parse_address(settings::route_probe_address6);
    return towards && source_address_for(*towards, local);
}

// Picks the route by longest prefix, then by lowest metric; of two equal ones the first listed
// stays. With ::/0 and a matching /48, the /48 wins whatever its metric. `route` is left untouched
// when the result is false.
bool find_route6(const ip_address& destination, route6& route)
{
    const std::vector<route_line> routes = read_routes6();
    const route_line* best = nullptr;
    for (const route_line& r : routes) {
        // The machine's own addresses and loopback routes lead to no link. Reject routes stay in
        // the contest even on "lo", because a more specific one has to beat the default route.
        if ((r.flags & route_local) != 0 || (r.device == "lo" && (r.flags & RTF_REJECT) == 0) ||
            !prefix_matches(destination.bytes.data(), r.destination, r.prefix))
            continue;
        if (best == nullptr || r.prefix > best->prefix ||
            (r.prefix == best->prefix && r.metric < best->metric))
            best = &r;
    }
    // A winning reject route means unreachable, so a wider route that also matched must not be
    // used instead.
    if (best == nullptr || (best->flags & RTF_REJECT) != 0) return false;
    route.device = best->device;
    route.on_link = (best->flags & RTF_GATEWAY) == 0;
    route.gateway = route.on_link ? ip_address() : ip_address::ipv6(best->next_hop);
    return true;
}

// Asks the kernel for its whole IPv6 neighbour table over netlink and filters the entries here by
// interface and address. It sends nothing on the link, so a neighbour the kernel has not resolved
// yet is not found.
bool neighbour_mac6(const std::string& interface, const ip_address& address, uint8_t mac[6])
{
    const int index = static_cast<int>(if_nametoindex(interface.c_str()));
    descriptor s{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (index == 0 || s.fd < 0) return false;
    struct {
        nlmsghdr header;
        ndmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.message.ndm_family = AF_INET6;
    if (send(s.fd, &request, sizeof request, 0) < 0) return false;
    bool found = false;
    // The buffer is read in place as netlink headers, so it needs their alignment.
    alignas(nlmsghdr) char buffer[16384];
    // A dump may arrive in several reads, each with several messages; it ends with NLMSG_DONE, an
    // error or a failed read.
    for (;;) {
        const ssize_t got = recv(s.fd, buffer, sizeof buffer, 0);
        if (got <= 0) return found;
        int left = static_cast<int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return found;
            if (h->nlmsg_type != RTM_NEWNEIGH || h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
                continue;
            const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(h));
            // Entries still being resolved, failed or without resolution give no MAC to rely on.
            // Stale ones are accepted, as their address is known though not recently confirmed.
            if (entry->ndm_ifindex != index ||
                (entry->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)) != 0 ||
                entry->ndm_state == NUD_NONE)
                continue;
            const uint8_t* destination = nullptr;
            const uint8_t* link = nullptr;
            // What remains of the message after its header and the ndmsg is the attribute list;
            // the lengths tested below keep a copy from running past a short attribute.
            int attributes = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<ndmsg*>(entry) + 1);
                 RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
                if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 16)
                    destination = static_cast<const uint8_t*>(RTA_DATA(a));
                if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6)
                    link = static_cast<const uint8_t*>(RTA_DATA(a));
            }
            // The first match is kept, and reading goes on to the end of the dump.
            if (!found && destination != nullptr && link != nullptr &&
                std::memcmp(destination, address.bytes.data(), 16) == 0) {
                std::memcpy(mac, link, 6);
                found = true;
            }
        }
    }
}

bool solicit_neighbour(const std::string& interface, const ip_address& source,
                       const uint8_t own_mac[6], const ip_address& target, uint8_t mac[6],
                       int tries, int timeout_ms)
{
    const int index = static_cast<int>(if_nametoindex(interface.c_str()));
    // Protocol 0 here and IPv6 at bind, as for ARP: no grace period at bind.
    descriptor s{socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)};
    if (index == 0 || s.fd < 0) return false;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IPV6);
    link.sll_ifindex = index;
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) return false;
    mac_address own{};
    std::memcpy(own.data(), own_mac, 6);
    const auto frame = neighbour_solicitation(source, own, target);
    for (int i = 0; i < tries; ++i) {
        if (send(s.fd, frame.data(), frame.size(), 0) < 0) continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd ready{s.fd, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t answer[1600];
            const ssize_t got = recv(s.fd, answer, sizeof answer, 0);
            if (got <= 0) continue;
            if (const auto found = advertised_mac(answer, static_cast<size_t>(got), target)) {
                std::memcpy(mac, found->data(), 6);
                return true;
            }
        }
    }
    return false;
}
