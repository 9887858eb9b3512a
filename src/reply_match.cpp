/*
 * Turns the numbers an answer brings back (acknowledgement, echo identifier and sequence, port)
 * into a hop, a round and a flow, and makes a reply of them. Rounds come from the context's table,
 * from its finder when there is no table, or, with neither, from a single burst taken as round 1.
 * Each lookup yields a round_view, whose flags tell the reply builders what was accepted before;
 * accept() then adds the round trip time. The context is taken as const throughout, so recording
 * that an answer was accepted is left to the caller. An answer that names no probe, or is not
 * wanted, ends as nullopt.
 */
#include "reply_match.h"

namespace reply_match {

namespace {

// Flags are copied but send times stay pointers: the view is a snapshot of what was seen, and must
// not outlive the arrays it points into.
round_view view_of(const round_probes& entry)
{
    return {entry.round,
            entry.tcp_send_times,
            entry.echo_send_times,
            entry.destination_reached,
            entry.echo_reached,
            entry.tcp_unreachable_seen,
            entry.icmp_unreachable_seen};
}

// Precondition of open_echo_round and open_tcp_round: without a table they dereference the finder
// untested.
bool in_rounds(const match_context& context)
{
    return context.rounds != nullptr || context.finder != nullptr;
}

// The finder supplies no send times, so both pointers stay null and rtt_ms yields 0.0 for these
// replies.
std::optional<round_view> found_round(const match_context& context, uint32_t index,
                                      uint32_t period_mask)
{
    const std::optional<open_round> found = context.finder->round_at(index, period_mask);
    if (!found) return std::nullopt;
    return round_view{found->round,           nullptr,
                      nullptr,                found->destination_reached,
                      found->echo_reached,    found->tcp_unreachable_seen,
                      found->icmp_unreachable_seen};
}

// The open round of an echo sequence number (modulo 2^16).
std::optional<round_view> open_echo_round(const match_context& context, uint16_t sequence)
{
    // The cast keeps the difference modulo 2^16, so a wrapped sequence still works: if round 1
    // uses 65534, sequence 1 gives index 3, which is round 4.
    const auto index =
        static_cast<uint16_t>(sequence - round_echo_sequence(context.base_sequence, 1));
    if (context.rounds == nullptr) return found_round(context, index, 0xFFFFu);
    // Index counts from 0 and rounds from 1, hence the + 1. Slots are shared by rounds that lie
    // round_window apart, so the entry's own round must be compared before it is believed; a late
    // answer to an overwritten round is dropped here.
    const round_probes& entry = context.rounds[(index + 1u) % round_window];
    if (entry.round <= 0 || static_cast<uint16_t>(entry.round - 1) != index)
        return std::nullopt;
    return view_of(entry);
}

// Sent at 1000000 us and answered at 1012500 us gives 12.5 ms. The hop indexes the array
// unchecked, so it must have passed hop_from or an equal range check first.
double rtt_ms(const round_view& round, bool tcp, int hop, int64_t timestamp_us)
{
    const int64_t* times = tcp ? round.tcp_times : round.echo_times;
    if (times == nullptr)
        return 0.0;
    return static_cast<double>(timestamp_us - times[hop]) / 1000.0;
}

// Picks the send times in accept(): these kinds are timed from the TCP probe, the others from the
// echo probe.
bool answers_tcp_probe(reply_kind kind)
{
    return kind == reply_kind::tcp_time_exceeded || kind == reply_kind::tcp_answer ||
           kind == reply_kind::tcp_unreachable;
}

}  // namespace

// Subtraction wraps in 16 bits, so one comparison covers both ends: with base port 40000, port
// 40003 is flow 3, while 39999 becomes 65535 and is refused.
std::optional<uint16_t> tcp_flow(const match_context& context, uint16_t source_port)
{
    if (!context.flows) return uint16_t{0};
    const auto flow = static_cast<uint16_t>(source_port - context.source_port);
    if (flow >= flow_count) return std::nullopt;
    return flow;
}

// Flow 0 carries its hop in the identifier, the other flows carry their own number there. That is
// why an offset of 0 from the flow identifiers is refused below: flow 0 has already had its
// chance.
std::optional<uint16_t> echo_flow(const match_context& context, uint16_t identifier, int hop)
{
    if (!context.flows) return uint16_t{0};
    if (identifier == static_cast<uint16_t>(context.base_identification + hop)) return uint16_t{0};
    const auto flow =
        static_cast<uint16_t>(identifier - flow_echo_identifier(context.base_identification, 0));
    if (flow == 0 || flow >= flow_count) return std::nullopt;
    return flow;
}

// Signed 64-bit arithmetic lets a number below the base turn negative and fail the range check:
// base 1000 takes 1007 as hop 7 and refuses 990.
std::optional<int> hop_from(int64_t carried, int64_t base)
{
    const int64_t hop = carried - base;
    if (hop < first_hop || hop > last_hop)
        return std::nullopt;
    return static_cast<int>(hop);
}

// Without echo send times the ICMP answers are timed from the TCP probes'.
round_view single_round(const match_context& context)
{
    const int64_t* echo =
        context.echo_send_times != nullptr ? context.echo_send_times : context.send_times;
    return {1,
            context.send_times,
            echo,
            context.destination_reached,
            context.echo_reached,
            context.tcp_unreachable_seen,
            context.icmp_unreachable_seen};
}

// With a stride of 32 the mask is 2^27 - 1: sequence numbers repeat after that many rounds, so the
// stored round is reduced the same way before the comparison.
std::optional<round_view> open_tcp_round(const match_context& context, uint32_t index)
{
    constexpr uint32_t period_mask = 0xFFFFFFFFu / round_sequence_stride;
    if (context.rounds == nullptr) return found_round(context, index, period_mask);
    const round_probes& entry = context.rounds[(index + 1) % round_window];
    if (entry.round <= 0 || ((static_cast<uint32_t>(entry.round) - 1) & period_mask) != index)
        return std::nullopt;
    return view_of(entry);
}

std::optional<round_view> tcp_probe_round(const match_context& context, uint32_t sequence, int hop)
{
    if (!in_rounds(context)) {
        if (sequence < context.base_sequence)
            return std::nullopt;
        return single_round(context);
    }
    // Once the known hop is taken off, a whole number of strides must remain. Base 1000, hop 5 and
    // sequence 1069 leave 64, so index 2, round 3; sequence 1070 leaves 65 and is refused.
    const uint32_t offset = sequence - context.base_sequence - static_cast<uint32_t>(hop);
    if (offset % round_sequence_stride != 0)
        return std::nullopt;
    return open_tcp_round(context, offset / round_sequence_stride);
}

std::optional<round_view> echo_probe_round(const match_context& context, const bytes_view& bytes,
                                           size_t at)
{
    if (!in_rounds(context))
        return single_round(context);
    // The sequence number is the last field of the 8-byte echo header, and a short quote may end
    // before it.
    if (!bytes.has(at + 6, 2))
        return std::nullopt;
    return open_echo_round(context, bytes.u16(at + 6));
}

std::optional<sequence_probe> tcp_probe_at(const match_context& context, uint32_t offset)
{
    const bool rounds = in_rounds(context);
    // Offset 69 in rounds splits into hop 5 and index 2, round 3. In one burst the whole offset
    // must be a hop, so 69 % 32 is not taken.
    const auto hop = hop_from(rounds ? offset % round_sequence_stride : offset, 0);
    if (!hop)
        return std::nullopt;
    const auto round = rounds ? open_tcp_round(context, offset / round_sequence_stride)
                              : std::optional<round_view>(single_round(context));
    if (!round)
        return std::nullopt;
    return sequence_probe{*hop, *round};
}

// Does not look at the view's flags; callers refuse repeats beforehand. The result always holds a
// value, which is why they set fields on it without a test.
std::optional<reply> accept(const round_view& round, reply_kind kind, int hop,
                            const ip_address& source, int64_t timestamp_us)
{
    const bool tcp = answers_tcp_probe(kind);
    const bool record_before_log = kind == reply_kind::tcp_answer;
    reply answer{kind, hop, source,           rtt_ms(round, tcp, hop, timestamp_us),
                 !tcp, tcp, record_before_log};
    answer.round = round.round;
    return answer;
}

// Repeats are not filtered here, since no flag of the round is consulted.
std::optional<reply> time_exceeded_reply(const std::optional<quoted_probe>& probe,
                                         const answer_packet& ip, int64_t timestamp_us)
{
    if (!probe || ip.from_destination)
        return std::nullopt;
    const reply_kind kind =
        probe->tcp ? reply_kind::tcp_time_exceeded : reply_kind::icmp_time_exceeded;
    std::optional<reply> answer = accept(probe->round, kind, probe->hop, ip.source, timestamp_us);
    answer->flow = probe->flow;
    return answer;
}

std::optional<reply> unreachable_reply(const std::optional<quoted_probe>& probe,
                                       const answer_packet& ip, int code, int64_t timestamp_us)
{
    // The two probe kinds have separate flags, so an unreachable for a TCP probe does not hide one
    // for an echo probe of the same round.
    if (!probe ||
        (probe->tcp ? probe->round.tcp_unreachable_seen : probe->round.icmp_unreachable_seen))
        return std::nullopt;
    const reply_kind kind = probe->tcp ? reply_kind::tcp_unreachable : reply_kind::icmp_unreachable;
    std::optional<reply> answer = accept(probe->round, kind, probe->hop, ip.source, timestamp_us);
    answer->code = code;
    answer->flow = probe->flow;
    return answer;
}

std::optional<reply> echo_reply(const match_context& context, const answer_packet& ip,
                                int64_t timestamp_us)
{
    if (!ip.upper.has(4, 2) || !ip.from_destination || !ip.to_local)
        return std::nullopt;
    // Must come before the identifier is read as a hop, because with flows it may name a flow
    // instead. This path does not consult echo_reached, so one flow's answer does not silence the
    // others.
    if (context.flows) return flow_echo_reply(context, ip, timestamp_us);
    const auto hop = hop_from(ip.upper.u16(4), context.base_identification);
    if (!hop)
        return std::nullopt;
    const auto round = echo_probe_round(context, ip.upper, 0);
    if (!round || round->echo_reached)
        return std::nullopt;
    return accept(*round, reply_kind::echo_reply, *hop, ip.source, timestamp_us);
}

// With flows the identifier names the flow (or, for flow 0, the hop) and a
// flow's sequence number the hop.
std::optional<reply> flow_echo_reply(const match_context& context, const answer_packet& ip,
                                     int64_t timestamp_us)
{
    if (!ip.upper.has(4, 4)) return std::nullopt;
    const uint16_t identifier = ip.upper.u16(4);
    // The identifier is tried as flow 0's hop first; only if that fails is the hop taken from the
    // sequence number, and the flow from the identifier.
    std::optional<int> hop = hop_from(identifier, context.base_identification);
    uint16_t flow = 0;
    if (!hop) {
        hop = hop_from(static_cast<uint16_t>(ip.upper.u16(6) -
                                             flow_echo_sequence(context.base_sequence, 0)),
                       0);
        if (!hop) return std::nullopt;
        const auto found = echo_flow(context, identifier, *hop);
        if (!found) return std::nullopt;
        flow = *found;
    }
    std::optional<reply> answer =
        accept(single_round(context), reply_kind::echo_reply, *hop, ip.source, timestamp_us);
    answer->flow = flow;
    return answer;
}

std::optional<reply> tcp_answer(const match_context& context, const answer_packet& ip,
                                int64_t timestamp_us)
{
    constexpr uint8_t flag_syn = 0x02, flag_rst = 0x04, flag_ack = 0x10;
    const bytes_view& tcp = ip.upper;
    // Bytes 8 to 13 hold the acknowledgement, the header length and the flags; having them also
    // covers the port read at 2.
    if (!tcp.has(8, 6))
        return std::nullopt;
    const uint8_t flags = tcp.u8(13);
    // SYN-ACK (0x12) and RST-ACK (0x14) pass; a bare ACK (0x10) or a reset without ACK (0x04) does
    // not, the latter having no valid acknowledgement to name a probe.
    if (!(flags & flag_ack) || !(flags & (flag_syn | flag_rst)) || !ip.from_destination)
        return std::nullopt;
    // Unsigned arithmetic: an acknowledgement below the base wraps far out of
    // the hop range instead of turning negative.
    const auto probe = tcp_probe_at(context, tcp.u32(8) - context.base_sequence - 1u);
    // With flows a round expects an answer per flow, so the first one must not shut out the rest.
    if (!probe || (probe->round.destination_reached && !context.flows))
        return std::nullopt;
    // The answer goes to the probe's source port.
    const auto flow = tcp_flow(context, tcp.u16(2));
    if (!flow) return std::nullopt;
    std::optional<reply> answer =
        accept(probe->round, reply_kind::tcp_answer, probe->hop, ip.source, timestamp_us);
    if (answer) answer->reset = (flags & flag_rst) != 0;
    if (answer) answer->flow = *flow;
    return answer;
}

std::optional<reply> with_extensions(std::optional<reply> answer, const bytes_view& message,
                                     bool ipv6)
{
    // Parsing waits until the answer is accepted, so refused messages cost nothing more.
    if (answer) answer->extensions = parse_icmp_extensions(message.at(0), message.size(), ipv6);
    return answer;
}

}  // namespace reply_match
