// The destination a captured frame belongs to, read from its bytes alone:
// the address an ICMP or ICMPv6 error quotes as its probe's destination,
// and otherwise the frame's own source and destination (an echo reply or
// a TCP answer comes from the destination, our probe leaving goes to it).
// A trace of several targets looks its targets up by these addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ip_address.h"
#include "link_framing.h"

struct frame_destinations {
    // 0 when the frame names none that can be read (not an IP packet of
    // the family, a quote cut short, IPv6 extension headers): any target
    // may then be its own.
    int count = 0;
    ip_address address[2];
};

// Reads no byte beyond captured_length.
frame_destinations destinations_named(const uint8_t* frame, size_t captured_length,
                                      link_framing framing, bool ipv6);
