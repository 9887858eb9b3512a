// Neighbour Discovery frames (RFC 4861) for learning the hardware address
// of the next router or an on-link destination of an IPv6 trace: the
// Neighbour Solicitation we send and the Advertisement that answers it.
// Pure: complete Ethernet frames in and out, reads bounded by the length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ip_address.h"

// 14 Ethernet + 40 IPv6 + 24 solicitation + 8 source link-layer option.
constexpr size_t neighbour_solicitation_length = 86;

// The solicitation for target from source (own_mac), to target's
// solicited-node multicast group.
void build_neighbour_solicitation(const ip_address& source, const uint8_t own_mac[6],
                                  const ip_address& target, uint8_t frame[neighbour_solicitation_length]);

// Whether frame is a Neighbour Advertisement for target (hop limit 255);
// then mac is its target link-layer address option, or else the frame's
// Ethernet source.
bool neighbour_advertisement_mac(const uint8_t* frame, size_t length, const ip_address& target,
                                 uint8_t mac[6]);
