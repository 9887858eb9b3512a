// What the IPv4 and IPv6 reply matchers share once a frame is parsed: the
// hop and round that the numbers an answer brings back name, and the reply
// made of them. Only the two matchers use this.
#pragma once

#include <cstdint>
#include <optional>

#include "packet_bytes.h"
#include "reply.h"

namespace reply_match {

// A probe's TCP flags: SYN alone. Answers carry ACK, and the reset our own
// kernel sends back to a SYN-ACK carries RST.
inline bool is_syn_only(uint8_t flags) { return (flags & 0x17) == 0x02; }

// Hop number carried as an offset from a base; anything outside the probed
// range is dropped here, before it can index the send times.
std::optional<int> hop_from(int64_t carried, int64_t base);

// The round an answer belongs to, with its send times and what was
// already accepted in it.
struct round_view {
    int round;
    const int64_t* tcp_times;
    const int64_t* echo_times;
    bool destination_reached;
    bool echo_reached;
    bool tcp_unreachable_seen;
    bool icmp_unreachable_seen;
};

// A one-shot trace: its only burst is round 1.
round_view single_round(const match_context& context);

// The open round whose TCP sequence numbers lie `index` strides above the
// base (index counts rounds from 0, modulo 2^27).
std::optional<round_view> open_tcp_round(const match_context& context, uint32_t index);

// The round of a TCP probe of `hop` from its sequence number. One burst
// only asks that it is not below the base.
std::optional<round_view> tcp_probe_round(const match_context& context, uint32_t sequence, int hop);

// The round of an echo probe from the echo header at `at` (a quoted one or
// an echo reply). One burst does not read the sequence number.
std::optional<round_view> echo_probe_round(const match_context& context, const bytes_view& bytes,
                                           size_t at);

struct sequence_probe {
    int hop;
    round_view round;
};

// The TCP probe whose sequence number lies `offset` above the base: the hop
// alone in one burst, hop and round (offset = 32 * (round - 1) + hop) in a
// trace of several rounds.
std::optional<sequence_probe> tcp_probe_at(const match_context& context, uint32_t offset);

std::optional<reply> accept(const round_view& round, reply_kind kind, int hop,
                            const ip_address& source, int64_t timestamp_us);

// An answer once its family's headers are read: who sent it, whether that
// was the destination, whether it was addressed to us, and what follows the
// IP header (after any IPv6 extension headers).
struct answer_packet {
    ip_address source;
    bool from_destination;
    bool to_local;
    bytes_view upper;
};

// The probe an ICMP or ICMPv6 error message quotes (each family reads its
// own quote).
struct quoted_probe {
    bool tcp;
    int hop;
    round_view round;
    uint16_t flow = 0;
};

// The flow of a TCP probe from its source port, of an echo probe from its
// identifier at `hop`: 0 without flows; nothing when the number names no
// flow of ours.
std::optional<uint16_t> tcp_flow(const match_context& context, uint16_t source_port);
std::optional<uint16_t> echo_flow(const match_context& context, uint16_t identifier, int hop);

// Only routers run out of TTL or hop limit: the destination's own
// time-exceeded messages are not hops.
std::optional<reply> time_exceeded_reply(const std::optional<quoted_probe>& probe,
                                         const answer_packet& ip, int64_t timestamp_us);
// A router that has no way on, or the destination that refuses the probe:
// the hop is that of the quoted probe; the first of each probe kind per
// round counts, with `code` as given.
std::optional<reply> unreachable_reply(const std::optional<quoted_probe>& probe,
                                       const answer_packet& ip, int code, int64_t timestamp_us);
// The destination answers each echo probe that reached it; the first answer
// of a round names the hop, through the echo identifier it sends back.
std::optional<reply> echo_reply(const match_context& context, const answer_packet& ip,
                                int64_t timestamp_us);
// The destination's SYN-ACK or RST-ACK acknowledges the probe's sequence
// number + 1. Ports and the packet's destination address are not examined.
std::optional<reply> flow_echo_reply(const match_context& context, const answer_packet& ip,
                                     int64_t timestamp_us);
std::optional<reply> tcp_answer(const match_context& context, const answer_packet& ip,
                                int64_t timestamp_us);

// An accepted ICMP or ICMPv6 error takes the extensions of its message.
std::optional<reply> with_extensions(std::optional<reply> answer, const bytes_view& message,
                                     bool ipv6);

}  // namespace reply_match
