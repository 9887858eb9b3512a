// How a capture device frames the IPv4 packets it hands over and takes: the
// link-layer header that comes in front of every packet, if any.
#pragma once

#include <cstddef>
#include <cstdint>

enum class link_framing {
    // Ethernet II: 14 bytes, EtherType at offset 12. Probes go to a MAC
    // address.
    ethernet,
    // No header: the frame is the IP packet itself (TUN devices, WireGuard).
    raw_ip,
    // Linux cooked capture (what libpcap gives for PPP and other devices it
    // has no link type for): 16 bytes, protocol at offset 14. Only captured
    // frames have it; the kernel frames what we send.
    linux_cooked,
};

// Bytes of link-layer header in front of the IP packet of a captured frame.
constexpr size_t link_header_length(link_framing framing)
{
    return framing == link_framing::ethernet ? 14 : framing == link_framing::linux_cooked ? 16 : 0;
}

// Where the header says which protocol follows (an EtherType), or
// link_header_length when it does not say (raw IP: the version nibble does).
constexpr size_t link_protocol_offset(link_framing framing)
{
    return framing == link_framing::ethernet ? 12 : framing == link_framing::linux_cooked ? 14 : 0;
}
