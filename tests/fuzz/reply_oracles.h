// What the engine relies on in every answer either matcher accepts,
// whatever its family: the flags of its round, its reply kind, and its Log
// line. The fuzz targets of both matchers abort when one does not hold.
#pragma once

#include <cstdlib>

#include "frame_destination.h"
#include "probe_udp.h"
#include "reply.h"
#include "unreachable_text.h"

namespace reply_oracles {

inline void require(bool holds)
{
    if (!holds) std::abort();
}

inline bool answers_tcp(const reply& answer)
{
    return answer.kind == reply_kind::tcp_time_exceeded || answer.kind == reply_kind::tcp_answer ||
           answer.kind == reply_kind::tcp_unreachable;
}

// A frame taken for one of our probes leaving names a probed hop of an
// open round (round 1 of a one-shot trace), so that its stamp lands in a
// send-time slot that exists. Both matchers' targets run it on every input.
inline void check_sent(const match_context& context, const uint8_t* data, size_t size)
{
    const auto sent = match_sent_probe(context, data, size);
    if (!sent) return;
    require(sent->hop >= first_hop && sent->hop <= last_hop);
    if (context.rounds != nullptr)
        require(sent->round >= 1 && context.rounds[sent->round % round_window].round == sent->round);
    else
        require(sent->round == 1);
}

// A trace of several targets tries a frame only on the targets whose
// destination it names (all when it names none): whatever the matcher takes
// for a target, as an answer or as a probe leaving, names its destination.
inline void check_destination_named(match_context context, const uint8_t* data, size_t size,
                                    int64_t timestamp_us)
{
    context.quoted_destination_checked = true;
    if (!match_reply(context, data, size, timestamp_us) && !match_sent_probe(context, data, size))
        return;
    const frame_destinations named = destinations_named(data, size, context.framing, context.ipv6);
    const ip_address destination =
        context.ipv6 ? context.destination6 : ip_address::ipv4(context.destination);
    bool found = named.count == 0;
    for (int i = 0; i < named.count; ++i) found = found || named.address[i] == destination;
    require(found);
}

// Only the first answer of each first-only kind in its own round: one
// burst's, or an open round's.
inline void check_flags(const reply& answer, const match_context& context)
{
    round_probes flags;
    flags.destination_reached = context.destination_reached;
    flags.echo_reached = context.echo_reached;
    flags.tcp_unreachable_seen = context.tcp_unreachable_seen;
    flags.icmp_unreachable_seen = context.icmp_unreachable_seen;
    if (context.rounds != nullptr) {
        require(answer.round >= 1 &&
                context.rounds[answer.round % round_window].round == answer.round);
        flags = context.rounds[answer.round % round_window];
    } else {
        require(answer.round == 1);
    }
    if (answer.kind == reply_kind::tcp_answer) require(!flags.destination_reached);
    if (answer.kind == reply_kind::echo_reply) require(!flags.echo_reached);
    if (answer.kind == reply_kind::tcp_unreachable) require(!flags.tcp_unreachable_seen);
    if (answer.kind == reply_kind::icmp_unreachable) require(!flags.icmp_unreachable_seen);
}

// The reply's own fields: hop range, time, kind flags, and an unreachable
// from anyone but every other kind from the destination exactly when it is
// a destination's kind.
inline void check_fields(const reply& answer, bool from_destination_address,
                         int64_t capture_time_us)
{
    require(answer.hop >= 1 && answer.hop <= 29);
    require(answer.rtt_ms == capture_time_us / 1000.0);
    const bool tcp = answers_tcp(answer);
    require(answer.tcp_reply == tcp && answer.icmp_reply == !tcp);
    require(answer.record_before_log == (answer.kind == reply_kind::tcp_answer));
    const bool destination_kind =
        answer.kind == reply_kind::tcp_answer || answer.kind == reply_kind::echo_reply;
    const bool unreachable = answer.kind == reply_kind::tcp_unreachable ||
                             answer.kind == reply_kind::icmp_unreachable;
    require(unreachable || from_destination_address == destination_kind);
    require(unreachable || answer.code == 0);
}

// The Log line names the hop, the address and, for an unreachable, its
// Only a router's "too big" (an unreachable of `too_big_code`) names an
// MTU, and one of 16 bits.
inline void check_next_hop_mtu(const reply& answer, int too_big_code)
{
    require(answer.next_hop_mtu >= 0 && answer.next_hop_mtu <= 0xFFFF);
    const bool unreachable = answer.kind == reply_kind::tcp_unreachable ||
                             answer.kind == reply_kind::icmp_unreachable;
    if (answer.next_hop_mtu != 0) require(unreachable && answer.code == too_big_code);
}

// What a router appends to its error stays within the parser's bounds, a
// name is printable text, and only errors carry any.
inline void check_extensions(const icmp_extensions& found)
{
    require(found.mpls.size() <= 16 && found.interfaces.size() <= 4 && found.others.size() <= 8);
    for (const mpls_label& l : found.mpls) require(l.label < (1u << 20) && l.tc < 8);
    for (const interface_info& in : found.interfaces) {
        require(in.name.size() < 64);
        for (char c : in.name) require(c >= 0x20 && c < 0x7F);
    }
}

inline void check_extensions(const reply& answer)
{
    check_extensions(answer.extensions);
    if (answer.kind == reply_kind::tcp_answer || answer.kind == reply_kind::echo_reply)
        require(answer.extensions.empty());
}

// The parser alone on the input as an ICMP and as an ICMPv6 message.
inline void check_extension_parser(const uint8_t* data, size_t size)
{
    check_extensions(parse_icmp_extensions(data, size, false));
    check_extensions(parse_icmp_extensions(data, size, true));
}

// words.
inline void check_text(const reply& answer)
{
    const wxString text = reply_log_text(answer);
    const wxString address = address_label(answer.address);
    const wxString hop = wxString::Format("%d", answer.hop);
    switch (answer.kind) {
    case reply_kind::tcp_time_exceeded:
        require(text.StartsWith("TCP Reply TTL : " + hop + " , IP : " + address + " , Time : "));
        break;
    case reply_kind::icmp_time_exceeded:
        require(text.StartsWith("ICMP Reply TTL : " + hop + " , IP : " + address + " , Time : "));
        break;
    case reply_kind::tcp_answer:
        require(text == "TCP Reply TTL : " + hop + " with ack " + address);
        break;
    case reply_kind::echo_reply:
        require(text == "ICMP Reply TTL : " + hop + " , IP : " + address);
        break;
    case reply_kind::tcp_unreachable:
    case reply_kind::icmp_unreachable:
        require(text.StartsWith(wxString(answers_tcp(answer) ? "TCP" : "ICMP") +
                                " Reply TTL : " + hop + " , IP : " + address + " , Time : "));
        require(text.EndsWith(" , " + wxString(unreachable_words(answer.code))));
        break;
    case reply_kind::udp_time_exceeded:
    case reply_kind::udp_unreachable:
    case reply_kind::udp_answer:
        // The UDP kind has a matcher of its own.
        require(false);
        break;
    }
}

// The UDP kind's matcher, to a QUIC-shaped port and another, in a one-shot
// trace, a trace of many rounds, with and without flows: an answer names a
// probed hop of an open round (or, a datagram that does not send our payload
// back, none), a flow in range (0 without flows) and the frame's own source.
// The same frame is never both an answer and one of our probes leaving.
inline void check_udp(match_context context, const ip_address& source_of_frame,
                      const uint8_t* data, size_t size)
{
    for (const udp_matching udp : {udp_matching{53, 1}, udp_matching{quic_port, 2100}}) {
        for (const bool flows : {false, true}) {
            context.flows = flows;
            const auto answer = match_udp_reply(context, udp, data, size);
            const auto sent = match_sent_udp_probe(context, udp, data, size);
            if (sent) {
                require(!answer);
                require(sent->hop >= first_hop && sent->hop <= last_hop);
                require(sent->round >= 1 && sent->round <= udp.newest_round &&
                        sent->round > udp.newest_round - round_window);
                require(sent->flow < flow_count && (flows || sent->flow == 0));
            }
            if (!answer) continue;
            require(answer->address == source_of_frame);
            require(answer->flow < flow_count && (flows || answer->flow == 0));
            if (answer->hop == 0) {
                require(answer->kind == udp_reply_kind::answer && answer->round == 0);
            } else {
                require(answer->hop >= first_hop && answer->hop <= last_hop);
                require(answer->round >= 1 && answer->round <= udp.newest_round &&
                        answer->round > udp.newest_round - round_window);
            }
            const int base = context.ipv6 ? icmpv6_code_base : 0;
            if (answer->kind == udp_reply_kind::unreachable)
                require(answer->code >= base && answer->code <= base + 255);
            else
                require(answer->code == 0);
            require(answer->kind != udp_reply_kind::time_exceeded || !answer->from_destination);
        }
    }
}

}  // namespace reply_oracles
