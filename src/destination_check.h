// Destinations that no trace can mean anything for: the probes would never
// leave this machine (its own and loopback addresses), would reach no one
// host (broadcast, multicast) or no one at all (unspecified, reserved). A
// trace to one is refused before any frame is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ip_address.h"

// One IPv4 address of this machine and the mask of its network, both in
// network byte order.
struct own_network {
    uint32_t address = 0;
    uint32_t netmask = 0;
    // An IPv6 address of this machine (v6 set), in place of the two above.
    ip_address address6;
};

enum class refusal {
    none,
    unspecified,        // 0.0.0.0
    this_network,       // the rest of 0/8
    broadcast,          // 255.255.255.255
    network_broadcast,  // the broadcast address of a network of this machine
    loopback,           // 127/8
    multicast,          // 224/4
    reserved,           // 240/4
    this_machine,       // an address of this machine
    no_ipv4_route,      // this machine has no route of the destination's
    no_ipv6_route,      // family towards it (found by the engine)
};

// destination in network byte order. The one rule for every trace: the
// engine checks it before a trace starts, and the probe helper before it
// sends.
refusal check_destination(uint32_t destination, const std::vector<own_network>& own);

// The same for either family. IPv6: unspecified (::), loopback (::1),
// multicast (ff00::/8), IPv4-mapped (reserved) and this machine's own.
refusal check_destination(const ip_address& destination, const std::vector<own_network>& own);

// Why, as the Log page and pathfinch-cli say it: "it is a loopback address".
std::string refusal_reason(refusal why);
