// UDP probes: a third kind beside the TCP SYN and the ICMP echo, to a port
// the user names, each TTL one probe of the flow's fixed 5-tuple (source
// port source_port + flow, the destination port, both addresses). Routers
// that spread flows over several paths hash the addresses, the protocol and
// the ports, and some the UDP checksum as well: the checksum is kept the same
// at every hop and round of a flow, and the probe is named by what they do
// not hash.
//   IPv4 identification  udp_base_identification + 32 * (round - 1) + hop,
//                        mod 2^16: a router's ICMP error quotes it even
//                        when it quotes no more than 8 bytes of UDP
//   payload tag          hop, round - 1 (mod 2^16) and their ones'
//                        complement, so that the sum stays the same; the
//                        only name an IPv6 probe has (ICMPv6 errors quote
//                        the whole probe), and what an echoing server sends
//                        back
// Pure: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "probe.h"
#include "reply.h"

// Port 443 probes carry a QUIC Initial-shaped payload (probe_udp.cpp).
constexpr uint16_t quic_port = 443;

// Far from the TCP and echo probes' identifications (base + hop), so that a
// capture tells the kinds apart by number as well as by protocol.
constexpr uint16_t udp_identification_offset = 4096;
// The identification repeats after this many rounds; at most round_window
// rounds are open at once.
constexpr int udp_identification_rounds = 65536 / 32;

constexpr uint16_t udp_identification(uint32_t base_identification, int round, int hop)
{
    return static_cast<uint16_t>(base_identification + udp_identification_offset +
                                 32u * static_cast<uint32_t>(round - 1) +
                                 static_cast<uint32_t>(hop));
}

// The largest probe: an IPv6 header, UDP and the QUIC-shaped payload.
constexpr size_t udp_probe_capacity = 40 + 8 + 40;

struct udp_probe {
    uint8_t bytes[udp_probe_capacity] = {};
    size_t length = 0;
};

// The probe of `hop` in context.round and context.flow to `port`, IPv4 or
// IPv6 as context.ipv6 says (the flow label as the burst's).
udp_probe build_udp_probe(const probe_context& context, uint16_t port, int hop);

// Bytes of payload of a probe to `port`.
size_t udp_payload_length(uint16_t port);

// The probe a payload names, when it is one of ours to `port` whole enough
// to hold its tag: its hop and its round less one, mod 2^16.
struct udp_tag {
    int hop;
    uint16_t round_index;
};
std::optional<udp_tag> read_udp_tag(const uint8_t* payload, size_t length, uint16_t port);

// How UDP answers are matched, beside the context of the other kinds.
struct udp_matching {
    uint16_t port = 0;
    // The newest round sent; an answer names one of the round_window
    // rounds up to it (1 in a one-shot trace).
    int newest_round = 1;
};

enum class udp_reply_kind {
    time_exceeded,  // a router quoting the probe
    unreachable,    // a router or the destination refusing it; the code says
    answer,         // a UDP datagram from the destination's port
};

struct udp_reply {
    udp_reply_kind kind = udp_reply_kind::time_exceeded;
    // 1..29 and 1 and up; both 0 for a UDP answer that does not send our
    // payload back, which names no probe of its flow.
    int hop = 0;
    int round = 0;
    uint16_t flow = 0;
    ip_address address;  // source of the answer
    bool from_destination = false;
    // The ICMP code of an unreachable; ICMPv6 codes raised by
    // icmpv6_code_base as for the other kinds.
    int code = 0;
    int reply_ttl = 0;  // TTL or hop limit the answer arrived with
};

// Whether a captured frame answers one of the UDP probes, and which. Reads
// of `context` the addresses, the framing, the base identification, the
// source port, flows and quoted_destination_checked. Nothing is read past
// the captured length.
std::optional<udp_reply> match_udp_reply(const match_context& context, const udp_matching& udp,
                                         const uint8_t* frame, size_t captured_length);

// One of our own UDP probes captured leaving: its hop, round and flow.
struct sent_udp_probe {
    int hop;
    int round;
    uint16_t flow;
};
std::optional<sent_udp_probe> match_sent_udp_probe(const match_context& context,
                                                   const udp_matching& udp, const uint8_t* frame,
                                                   size_t captured_length);
