// IPv6 Neighbour Discovery (RFC 4861) for the one neighbour a trace needs:
// the Ethernet frame of a Neighbour Solicitation that asks for a target's
// MAC address, and the MAC address a captured Neighbour Advertisement gives
// for that target. Pure: bytes in, values out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ip_address.h"

using mac_address = std::array<uint8_t, 6>;

// Ethernet II, the IPv6 header, the solicitation with its source link-layer
// address option.
constexpr size_t neighbour_solicitation_length = 14 + 40 + 32;

// From own (our IPv6 address and MAC) to the target's solicited-node
// multicast group ff02::1:ffXX:XXXX (Ethernet 33:33:ff:XX:XX:XX), hop
// limit 255, asking for target.
std::array<uint8_t, neighbour_solicitation_length>
neighbour_solicitation(const ip_address& own, const mac_address& own_mac,
                       const ip_address& target);

// When the captured Ethernet frame is a Neighbour Advertisement for target
// (ICMPv6 type 136 sent with hop limit 255, as only a neighbour can), the
// MAC address of its target link-layer address option, or without one the
// frame's Ethernet source; nothing for any other frame.
std::optional<mac_address> advertised_mac(const uint8_t* frame, size_t captured_length,
                                          const ip_address& target);
