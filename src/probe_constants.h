// The numbers that tie probes, answers and rows together: the hop range of
// a burst, the number of rows, and the bases from which hop numbers are
// carried in the probes.
#pragma once

#include <cstdint>

constexpr int first_hop = 1;
constexpr int last_hop = 29;
// Row 0 is the local machine, rows 1..29 the hops.
constexpr int hop_capacity = last_hop + 1;

constexpr uint32_t default_base_sequence = 1105024978u;  // 0x41DD57D2
constexpr uint32_t default_base_identification = 50000u;
constexpr uint16_t default_source_port = 40000;
// The port the TCP probes go to unless the user names another.
constexpr uint16_t default_destination_port = 80;

// Rounds. A trace that repeats its burst tells the answers of one round
// from another's by what every answer brings back of its probe: the
// destination's SYN-ACK or RST-ACK acknowledges the TCP sequence number,
// the echo reply repeats the echo sequence number, and a router's ICMP error
// quotes the probe's IPv4 header and at least the 8 bytes after it, which
// hold both. For round r (1, 2, ...) and hop h:
//   TCP sequence     base_sequence + 32 * (r - 1) + h
//   echo sequence    (low 16 bits of base_sequence + 29) + (r - 1), mod 2^16
//   identification   base_identification + h in every round (it names the
//                    hop, as does the echo identifier)
// so that round 1 is exactly the single burst of a one-shot trace. The
// numbers repeat after 2^27 and 2^16 rounds; an answer is accepted only for
// a round that is still open, and at most round_window rounds are open at
// once, far fewer than either period.
constexpr uint32_t round_sequence_stride = 32;
constexpr int round_window = 64;

constexpr uint32_t round_sequence_offset(int round)
{
    return round_sequence_stride * static_cast<uint32_t>(round - 1);
}

constexpr uint16_t round_echo_sequence(uint32_t base_sequence, int round)
{
    return static_cast<uint16_t>(base_sequence + static_cast<uint32_t>(last_hop) +
                                 static_cast<uint32_t>(round - 1));
}

// The probes a round sends: both kinds for each hop, or one of them.
enum class probe_kinds { both, tcp, icmp };

// In place of the ICMP code of a destination-unreachable message, when a
// probe was answered otherwise or not at all.
constexpr int no_unreachable = -1;

// An IPv6 trace keeps one flow label for all its probes, so that routers
// that spread flows over several paths send them all the same way.
constexpr uint32_t default_flow_label = default_base_sequence & 0xFFFFFu;

// ICMPv6 destination-unreachable codes travel where ICMP codes do, raised
// by this much so that the two tables cannot be mixed up.
constexpr int icmpv6_code_base = 256;
// An ICMPv6 packet too big travels as an unreachable of this code (its own
// message type has no codes).
constexpr int icmpv6_packet_too_big_code = 2 * icmpv6_code_base;
// The unreachable code of an ICMP "fragmentation needed".
constexpr int icmp_fragmentation_needed_code = 4;

// Targets of one trace of several, the first included: what the CLI takes
// and what one probe helper traces at once.
constexpr int target_limit = 10000;

// Flows. Discovery of equal-cost branches sends flows 1 and up, each the
// same 5-tuple at every TTL: a TCP flow's source port is source_port +
// flow; an echo flow's identifier is flow_echo_identifier(flow), its
// sequence number names the hop, and two bytes of payload (the sequence's
// ones' complement) keep the ICMP checksum the same at every TTL, as
// routers that hash the first bytes of the ICMP header see it. The hop
// stays in the IPv4 identification. Flow 0 is the trace's own probes,
// exactly as without flows.
constexpr uint16_t flow_count = 256;

constexpr uint16_t flow_echo_identifier(uint32_t base_identification, uint16_t flow)
{
    return static_cast<uint16_t>(base_identification + 64u + flow);
}

constexpr uint16_t flow_echo_sequence(uint32_t base_sequence, int hop)
{
    return static_cast<uint16_t>(round_echo_sequence(base_sequence, 1) + static_cast<uint32_t>(hop));
}

// Over IPv6 a router may hash the flow label with the addresses (Linux does
// by default), so a flow carries a label of its own as well as its port:
// flow 0 the trace's label, flow f the label f above it, never 0 (which
// says "no label" and is hashed as such).
constexpr uint32_t flow_label_of(uint32_t label, uint16_t flow)
{
    const uint32_t moved = (label + flow) & 0xFFFFFu;
    return flow == 0 || moved != 0 ? moved : 1u;
}
