/*
 * Decides from the address alone whether a trace is refused, and words the reason. The IPv4 check
 * works in host byte order after one conversion, and the first matching rule wins, so narrow cases
 * stand before the blocks that contain them. The overload for either family hands IPv4 addresses
 * to that check and tests IPv6 ones by their bytes. The two missing-route reasons are only worded
 * here; neither check returns them.
 */
#include "destination_check.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

bool in_block(uint32_t address, uint32_t block, int prefix)
{
    const uint32_t mask = ~uint32_t{0} << (32 - prefix);
    return (address & mask) == block;
}

bool is_network_broadcast(uint32_t destination, const own_network& network)
{
    // /31 and /32 networks have no broadcast address (RFC 3021).
    const uint32_t mask = ntohl(network.netmask);
    if (mask >= 0xFFFFFFFEu)
        return false;
    return (ntohl(network.address) | ~mask) == destination;
}

}  // namespace

refusal check_destination(uint32_t destination, const std::vector<own_network>& own)
{
    const uint32_t address = ntohl(destination);
    if (address == 0)
        return refusal::unspecified;
    if (in_block(address, 0, 8))
        return refusal::this_network;
    // Must precede the 240/4 test, which would call this address reserved.
    if (address == 0xFFFFFFFFu)
        return refusal::broadcast;
    if (in_block(address, 0x7F000000u, 8))
        return refusal::loopback;
    if (in_block(address, 0xE0000000u, 4))
        return refusal::multicast;
    if (in_block(address, 0xF0000000u, 4))
        return refusal::reserved;
    for (const own_network& network : own)
        if (!network.address6.v6 && network.address == destination)
            return refusal::this_machine;
    for (const own_network& network : own)
        if (!network.address6.v6 && is_network_broadcast(address, network))
            return refusal::network_broadcast;
    return refusal::none;
}

refusal check_destination(const ip_address& destination, const std::vector<own_network>& own)
{
    if (!destination.v6) return check_destination(destination.ipv4_value(), own);
    const auto& b = destination.bytes;
    // Ten zero bytes followed by FF FF mark an IPv4-mapped address; sixteen zero bytes are ::, and
    // fifteen followed by 1 are ::1.
    const bool ten_zeros = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; });
    const bool twelve_zeros = ten_zeros && b[10] == 0 && b[11] == 0;
    const bool low_zero = twelve_zeros && b[12] == 0 && b[13] == 0 && b[14] == 0;
    if (low_zero && b[15] == 0) return refusal::unspecified;
    if (low_zero && b[15] == 1) return refusal::loopback;
    if (b[0] == 0xFF) return refusal::multicast;
    if (ten_zeros && b[10] == 0xFF && b[11] == 0xFF) return refusal::reserved;
    for (const own_network& network : own)
        if (network.address6 == destination) return refusal::this_machine;
    return refusal::none;
}

std::string refusal_reason(refusal why)
{
    switch (why) {
    case refusal::none:
        return "";
    case refusal::unspecified:
        return "it is the unspecified address";
    case refusal::this_network:
        return "it is an address of this network (0.0.0.0/8), which no router forwards";
    case refusal::broadcast:
        return "it is the broadcast address";
    case refusal::network_broadcast:
        return "it is the broadcast address of a local network";
    case refusal::loopback:
        return "it is a loopback address";
    case refusal::multicast:
        return "it is a multicast address";
    case refusal::reserved:
        return "it is a reserved address";
    case refusal::this_machine:
        return "it is this machine";
    case refusal::no_ipv4_route:
        return "this machine has no IPv4 route to it";
    case refusal::no_ipv6_route:
        return "this machine has no IPv6 route to it";
    }
    return "";
}
