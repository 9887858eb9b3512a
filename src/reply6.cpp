// The matcher of IPv6 answers: the same answers as the IPv4 matcher's, told
// apart by the TCP sequence number and the echo identifier and sequence that
// they bring back (probe6.cpp), after any extension headers.
#include "reply.h"

#include <algorithm>

#include "packet_bytes.h"
#include "reply_match.h"

namespace {

using namespace reply_match;

constexpr uint16_t ethertype_ipv6 = 0x86DD;
constexpr size_t ipv6_header_length = 40;
constexpr uint8_t next_hop_by_hop = 0;
constexpr uint8_t next_tcp = 6;
constexpr uint8_t next_routing = 43;
constexpr uint8_t next_fragment = 44;
constexpr uint8_t next_icmpv6 = 58;
constexpr uint8_t next_destination_options = 60;
constexpr size_t fragment_header_length = 8;
// More than any real packet stacks; a chain longer than this is dropped.
constexpr int max_extension_headers = 8;
constexpr uint8_t icmpv6_destination_unreachable = 1;
constexpr uint8_t icmpv6_packet_too_big = 2;
constexpr uint8_t icmpv6_time_exceeded = 3;
constexpr uint8_t code_hop_limit_exceeded = 0;
constexpr uint8_t icmpv6_echo_request = 128;
constexpr uint8_t icmpv6_echo_reply = 129;
// An ICMPv6 error message quotes the packet from this offset on.
constexpr size_t quote_offset = 8;

struct ipv6_packet {
    uint8_t protocol;  // of the upper-layer header, after the extension headers
    uint8_t hop_limit;
    ip_address source;
    ip_address destination;
    bytes_view upper;
};

// The IPv6 packet at `at`: its fixed header and the extension headers that
// may come between it and the upper-layer header (hop-by-hop options,
// routing, fragment, destination options). A fragment other than the first
// does not carry the upper-layer header, nor does a packet that says
// "no next header" (59) or names none we know.
std::optional<ipv6_packet> parse_ipv6_at(const bytes_view& bytes, size_t at)
{
    if (!bytes.has(at, ipv6_header_length) || bytes.u8(at) >> 4 != 6)
        return std::nullopt;
    uint8_t next = bytes.u8(at + 6);
    size_t upper = at + ipv6_header_length;
    for (int count = 0; count <= max_extension_headers; ++count) {
        if (next == next_tcp || next == next_icmpv6)
            return ipv6_packet{next, bytes.u8(at + 7), ip_address::ipv6(bytes.at(at + 8)),
                               ip_address::ipv6(bytes.at(at + 24)), bytes.from(upper)};
        size_t length = 0;
        if (next == next_fragment) {
            if (!bytes.has(upper, fragment_header_length) || (bytes.u16(upper + 2) >> 3) != 0)
                return std::nullopt;
            length = fragment_header_length;
        } else if (next == next_hop_by_hop || next == next_routing ||
                   next == next_destination_options) {
            if (!bytes.has(upper, 2))
                return std::nullopt;
            length = (static_cast<size_t>(bytes.u8(upper + 1)) + 1) * 8;
        } else {
            return std::nullopt;
        }
        if (!bytes.has(upper, length))
            return std::nullopt;
        next = bytes.u8(upper);
        upper += length;
    }
    return std::nullopt;
}

// The IPv6 packet behind the link-layer header. A header that names its
// protocol must name IPv6; on a raw link the version nibble alone tells.
std::optional<ipv6_packet> parse_ipv6(const bytes_view& frame, link_framing framing)
{
    const size_t link_header = link_header_length(framing);
    const size_t protocol_at = link_protocol_offset(framing);
    if (!frame.has(0, link_header) ||
        (protocol_at < link_header && frame.u16(protocol_at) != ethertype_ipv6))
        return std::nullopt;
    return parse_ipv6_at(frame.from(link_header), 0);
}

// An echo probe of a discovery (one burst): flow 0 carries the hop in its
// identifier; another flow's identifier names the flow and its sequence
// number the hop.
std::optional<quoted_probe> flow_echo_probe(const match_context& context, const bytes_view& probe)
{
    if (!probe.has(4, 4))
        return std::nullopt;
    const uint16_t identifier = probe.u16(4);
    std::optional<int> hop = hop_from(identifier, context.base_identification);
    if (hop)
        return quoted_probe{false, *hop, single_round(context), 0};
    const uint16_t first_sequence = flow_echo_sequence(context.base_sequence, 0);
    hop = hop_from(static_cast<uint16_t>(probe.u16(6) - first_sequence), 0);
    if (!hop)
        return std::nullopt;
    const auto flow = echo_flow(context, identifier, *hop);
    if (!flow)
        return std::nullopt;
    return quoted_probe{false, *hop, single_round(context), *flow};
}

// One of our probes: our address to the destination, then the TCP sequence
// number or the echo request's identifier and sequence number. A quote
// holds only the first 8 bytes of the TCP header, so its flags are read
// only when the probe is whole (`whole`).
std::optional<quoted_probe> probe_of(const match_context& context, const ipv6_packet& packet,
                                     bool whole)
{
    if (packet.source != context.local_address6 || packet.destination != context.destination6)
        return std::nullopt;
    const bytes_view& probe = packet.upper;
    if (packet.protocol == next_tcp) {
        if (!probe.has(4, 4) || (whole && (!probe.has(13, 1) || !is_syn_only(probe.u8(13)))))
            return std::nullopt;
        const auto found = tcp_probe_at(context, probe.u32(4) - context.base_sequence);
        if (!found)
            return std::nullopt;
        // The source port names the flow.
        const auto flow = tcp_flow(context, probe.u16(0));
        if (!flow)
            return std::nullopt;
        return quoted_probe{true, found->hop, found->round, *flow};
    }
    if (!probe.has(4, 2) || probe.u8(0) != icmpv6_echo_request)
        return std::nullopt;
    if (context.flows)
        return flow_echo_probe(context, probe);
    const auto hop = hop_from(probe.u16(4), context.base_identification);
    if (!hop)
        return std::nullopt;
    const auto round = echo_probe_round(context, probe, 0);
    if (!round)
        return std::nullopt;
    return quoted_probe{false, *hop, *round};
}

// The probe that an ICMPv6 error message addressed to us quotes.
std::optional<quoted_probe> quoted_probe_of(const match_context& context, const ipv6_packet& ip)
{
    if (ip.destination != context.local_address6)
        return std::nullopt;
    const auto quoted = parse_ipv6_at(ip.upper, quote_offset);
    if (!quoted)
        return std::nullopt;
    return probe_of(context, *quoted, false);
}

// The answer as both families' matchers see it.
answer_packet answer_of(const match_context& context, const ipv6_packet& ip)
{
    return {ip.source, ip.source == context.destination6,
            ip.destination == context.local_address6, ip.upper};
}

// ICMPv6 unreachable codes are raised out of the range of the ICMP codes.
std::optional<reply> match_icmpv6(const match_context& context, const ipv6_packet& ip,
                                  int64_t timestamp_us)
{
    if (!ip.upper.has(0, 2))
        return std::nullopt;
    const uint8_t type = ip.upper.u8(0);
    const uint8_t code = ip.upper.u8(1);
    const answer_packet answer = answer_of(context, ip);
    if (type == icmpv6_time_exceeded && code == code_hop_limit_exceeded)
        return with_extensions(
            time_exceeded_reply(quoted_probe_of(context, ip), answer, timestamp_us), ip.upper,
            true);
    if (type == icmpv6_echo_reply && code == 0)
        return echo_reply(context, answer, timestamp_us);
    if (type == icmpv6_destination_unreachable)
        return with_extensions(unreachable_reply(quoted_probe_of(context, ip), answer,
                                                 icmpv6_code_base + code, timestamp_us),
                               ip.upper, true);
    // Bytes 4-7 name the next link's MTU; it quotes the probe as an
    // unreachable does, without extensions. A router names an MTU smaller
    // than the packet it refused (the quoted header's payload length and
    // its own 40 bytes), so the trace's bare probes never meet one.
    if (type == icmpv6_packet_too_big && ip.upper.has(4, 4) &&
        ip.upper.has(quote_offset + 4, 2) &&
        ip.upper.u32(4) < 40u + ip.upper.u16(quote_offset + 4)) {
        std::optional<reply> refused = unreachable_reply(
            quoted_probe_of(context, ip), answer, icmpv6_packet_too_big_code, timestamp_us);
        if (refused) refused->next_hop_mtu = static_cast<int>(std::min<uint32_t>(ip.upper.u32(4), 0xFFFFu));
        return refused;
    }
    return std::nullopt;
}

}  // namespace

std::optional<reply> match_reply6(const match_context& context, const uint8_t* frame,
                                  size_t captured_length, int64_t timestamp_us)
{
    if (frame == nullptr)
        return std::nullopt;
    const auto ip = parse_ipv6(bytes_view(frame, captured_length), context.framing);
    if (!ip)
        return std::nullopt;
    std::optional<reply> answer = ip->protocol == next_icmpv6
                                      ? match_icmpv6(context, *ip, timestamp_us)
                                      : tcp_answer(context, answer_of(context, *ip), timestamp_us);
    if (answer)
        answer->reply_ttl = ip->hop_limit;
    return answer;
}

std::optional<sent_probe> match_sent_probe6(const match_context& context, const uint8_t* frame,
                                           size_t captured_length)
{
    if (frame == nullptr)
        return std::nullopt;
    const auto ip = parse_ipv6(bytes_view(frame, captured_length), context.framing);
    if (!ip)
        return std::nullopt;
    const auto probe = probe_of(context, *ip, true);
    if (!probe)
        return std::nullopt;
    return sent_probe{probe->tcp, probe->hop, probe->round.round,
                      probe->tcp ? probe->flow : uint16_t{0}};
}
