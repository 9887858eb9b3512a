// The IPv6 side of the link: the source address the kernel picks for a
// destination, the route it takes (device and next router, from
// /proc/net/ipv6_route), and the next router's hardware address from the
// kernel's neighbour table (netlink) or a Neighbour Solicitation of our own.
#pragma once

#include <cstdint>
#include <string>

#include "ip_address.h"

// The local address the kernel would send from towards destination (either
// family), on the port settings::route_probe_port names. A connected UDP
// socket sends nothing.
bool source_address_for(const ip_address& destination, ip_address& source);

// Whether the kernel has a route towards destination (either family). Needs
// no rights and sends nothing.
bool has_route(const ip_address& destination);

// The local IPv6 address the kernel would use towards
// settings::route_probe_address6: the start-up address of a machine that
// has no IPv4 route.
bool find_local_address6(ip_address& local);

// The kernel's best IPv6 route to destination: its device and, when it goes
// through a router, the router's address (gateway.v6 false when on-link).
// False when no route leads there (none, or an unreachable route).
struct route6 {
    std::string device;
    ip_address gateway;
    bool on_link = false;
};
bool find_route6(const ip_address& destination, route6& route);

// A reachable entry of the kernel's IPv6 neighbour table for address on
// interface.
bool neighbour_mac6(const std::string& interface, const ip_address& address, uint8_t mac[6]);

// Asks for target's hardware address with Neighbour Solicitations from
// `source` on interface: each try waits timeout_ms for the advertisement.
bool solicit_neighbour(const std::string& interface, const ip_address& source,
                       const uint8_t own_mac[6], const ip_address& target, uint8_t mac[6],
                       int tries = 3, int timeout_ms = 1000);
