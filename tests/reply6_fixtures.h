// IPv6 answers built from the probes themselves: a probe of probe_burst6
// quoted by a router's or the destination's ICMPv6 error, the destination's
// echo reply and TCP answer, with extension headers where a case wants them.
// Checksums of the answers are left zero, since the matcher does not read
// them. Used by the IPv6 matcher's tests and for its fuzz seeds.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "probe6.h"

namespace fixture6 {

using bytes = std::vector<uint8_t>;

inline ip_address address6(const char* text)
{
    uint8_t sixteen[16] = {};
    inet_pton(AF_INET6, text, sixteen);
    return ip_address::ipv6(sixteen);
}

const ip_address local = address6("2001:db8::2");
const ip_address destination = address6("2001:db8:1::80");
const ip_address router = address6("2001:db8:ff::3");

constexpr uint8_t next_hop_by_hop = 0;
constexpr uint8_t next_tcp = 6;
constexpr uint8_t next_routing = 43;
constexpr uint8_t next_fragment = 44;
constexpr uint8_t next_icmpv6 = 58;
constexpr uint8_t next_none = 59;
constexpr uint8_t next_destination_options = 60;

inline probe_context probe_context_of(int round)
{
    probe_context context;
    context.ipv6 = true;
    context.source6 = local;
    context.destination6 = destination;
    context.round = round;
    return context;
}

// The probe of `hop` of one kind in `round`, as sent.
inline bytes probe(bool tcp, int hop, int round = 1)
{
    probe_burst6 burst(probe_context_of(round));
    while (burst.next())
        if (burst.is_tcp() == tcp && burst.hop() == hop)
            return {burst.packet(), burst.packet() + burst.length()};
    return {};
}

inline void append(bytes& to, const bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// An IPv6 packet; the payload length covers everything after the header.
inline bytes ipv6(uint8_t next, const ip_address& source, const ip_address& to,
                  const bytes& payload)
{
    bytes packet = {0x60, 0, 0, 0, static_cast<uint8_t>(payload.size() >> 8),
                    static_cast<uint8_t>(payload.size()), next, 64};
    packet.insert(packet.end(), source.bytes.begin(), source.bytes.end());
    packet.insert(packet.end(), to.bytes.begin(), to.bytes.end());
    append(packet, payload);
    return packet;
}

// The packet with extension headers of the given kinds put in front of its
// upper-layer header, in that order. Options headers are 16 bytes (padding
// options), a fragment header says offset `fragment_offset` (in 8 bytes).
inline bytes with_extensions(const bytes& packet, std::initializer_list<uint8_t> kinds,
                             uint16_t fragment_offset = 0)
{
    bytes result(packet.begin(), packet.begin() + 40);
    const uint8_t upper = packet[6];
    // The fixed header names the first kind, each header the next, the last
    // one the upper-layer protocol.
    size_t next_field = 6;
    for (uint8_t kind : kinds) {
        result[next_field] = kind;
        next_field = result.size();
        if (kind == next_fragment)
            append(result, {0, 0, static_cast<uint8_t>(fragment_offset >> 5),
                            static_cast<uint8_t>(fragment_offset << 3 | 1), 0, 0, 0x12, 0x34});
        else
            append(result, {0, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // PadN
    }
    result[next_field] = upper;
    const size_t payload = packet.size() - 40 + (result.size() - 40);
    result[4] = static_cast<uint8_t>(payload >> 8);
    result[5] = static_cast<uint8_t>(payload);
    result.insert(result.end(), packet.begin() + 40, packet.end());
    return result;
}

// An ICMPv6 error message quoting `quoted` (type 1 unreachable, 3 time
// exceeded), sent to us.
inline bytes icmpv6_error(uint8_t type, uint8_t code, const ip_address& source,
                          const bytes& quoted)
{
    bytes message = {type, code, 0, 0, 0, 0, 0, 0};
    append(message, quoted);
    return ipv6(next_icmpv6, source, local, message);
}

inline bytes time_exceeded(const bytes& quoted, const ip_address& source = router)
{
    return icmpv6_error(3, 0, source, quoted);
}

inline bytes unreachable(uint8_t code, const bytes& quoted, const ip_address& source)
{
    return icmpv6_error(1, code, source, quoted);
}

// The destination's echo reply to the echo probe of `hop`: the request's
// identifier and sequence number sent back.
inline bytes echo_reply(int hop, int round = 1)
{
    const bytes request = probe(false, hop, round);
    if (request.size() < 48) return {};
    bytes message(request.begin() + 40, request.end());
    message[0] = 129;
    return ipv6(next_icmpv6, destination, local, message);
}

// The destination's TCP answer (flags 0x12 SYN-ACK, 0x14 RST-ACK) to the TCP
// probe of `hop`.
inline bytes tcp_answer(int hop, uint8_t flags, int round = 1)
{
    const uint32_t ack = default_base_sequence + round_sequence_offset(round) +
                         static_cast<uint32_t>(hop) + 1;
    bytes segment = {0, 80, 0x9c, 0x40, 0x12, 0x34, 0x56, 0x78,
                     static_cast<uint8_t>(ack >> 24), static_cast<uint8_t>(ack >> 16),
                     static_cast<uint8_t>(ack >> 8), static_cast<uint8_t>(ack),
                     0x50, flags, 0xff, 0xff, 0, 0, 0, 0};
    return ipv6(next_tcp, destination, local, segment);
}

// Behind an Ethernet II header to our MAC address. Sized at once and not
// inlined: GCC 12 warns of false out-of-bounds copies otherwise.
[[gnu::noinline]] inline bytes ethernet(const bytes& packet, uint16_t ethertype = 0x86DD)
{
    bytes frame(14 + packet.size());
    const uint8_t header[14] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01,
                                static_cast<uint8_t>(ethertype >> 8),
                                static_cast<uint8_t>(ethertype)};
    std::copy(header, header + 14, frame.begin());
    std::copy(packet.begin(), packet.end(), frame.begin() + 14);
    return frame;
}

}  // namespace fixture6
