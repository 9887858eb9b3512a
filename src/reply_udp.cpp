// The matcher of the UDP probes' answers (probe_udp.h): a router's ICMP or
// ICMPv6 error quoting a probe, the destination's port unreachable, and a
// UDP datagram from the destination's port. Every read is bounded by the
// captured bytes.
#include "probe_udp.h"

#include "packet_bytes.h"

namespace {

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr uint16_t ethertype_ipv6 = 0x86DD;
constexpr size_t ipv4_min_header_length = 20;
constexpr size_t ipv6_header_length = 40;
constexpr size_t udp_header_length = 8;
constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t protocol_udp = 17;
constexpr uint8_t protocol_icmpv6 = 58;
constexpr uint8_t icmp_destination_unreachable = 3;
constexpr uint8_t icmp_time_exceeded = 11;
constexpr uint8_t icmpv6_destination_unreachable = 1;
constexpr uint8_t icmpv6_time_exceeded = 3;
constexpr size_t quote_offset = 8;

// An IP packet of either family once its header lies inside the capture:
// what follows it is `upper` (IPv6 extension headers are not walked: our
// probes carry none, and the answers that matter neither).
struct ip_packet {
    uint8_t protocol = 0;
    uint8_t ttl = 0;
    uint16_t identification = 0;  // IPv4 only
    ip_address source;
    ip_address destination;
    bytes_view upper{nullptr, 0};
};

std::optional<ip_packet> parse_ip_at(const bytes_view& bytes, size_t at, bool ipv6)
{
    ip_packet packet;
    if (ipv6) {
        if (!bytes.has(at, ipv6_header_length) || bytes.u8(at) >> 4 != 6)
            return std::nullopt;
        packet.protocol = bytes.u8(at + 6);
        packet.ttl = bytes.u8(at + 7);
        packet.source = ip_address::ipv6(bytes.at(at + 8));
        packet.destination = ip_address::ipv6(bytes.at(at + 24));
        packet.upper = bytes.from(at + ipv6_header_length);
        return packet;
    }
    if (!bytes.has(at, ipv4_min_header_length) || bytes.u8(at) >> 4 != 4)
        return std::nullopt;
    const size_t header = static_cast<size_t>(bytes.u8(at) & 0x0F) * 4;
    if (header < ipv4_min_header_length || !bytes.has(at, header))
        return std::nullopt;
    packet.protocol = bytes.u8(at + 9);
    packet.ttl = bytes.u8(at + 8);
    packet.identification = bytes.u16(at + 4);
    packet.source = ip_address::ipv4(bytes.address(at + 12));
    packet.destination = ip_address::ipv4(bytes.address(at + 16));
    packet.upper = bytes.from(at + header);
    return packet;
}

std::optional<ip_packet> parse_frame(const match_context& context, const uint8_t* frame,
                                     size_t captured_length)
{
    if (frame == nullptr)
        return std::nullopt;
    const bytes_view bytes(frame, captured_length);
    const size_t link_header = link_header_length(context.framing);
    const size_t protocol_at = link_protocol_offset(context.framing);
    if (!bytes.has(0, link_header))
        return std::nullopt;
    if (protocol_at < link_header &&
        bytes.u16(protocol_at) != (context.ipv6 ? ethertype_ipv6 : ethertype_ipv4))
        return std::nullopt;
    return parse_ip_at(bytes, link_header, context.ipv6);
}

ip_address local_of(const match_context& context)
{
    return context.ipv6 ? context.local_address6 : ip_address::ipv4(context.local_address);
}

ip_address destination_of(const match_context& context)
{
    return context.ipv6 ? context.destination6 : ip_address::ipv4(context.destination);
}

// The round r <= newest whose round - 1 is `index` modulo `period`, when it
// is one of the round_window newest.
std::optional<int> open_round(int newest, uint32_t index, uint32_t period)
{
    if (newest < 1)
        newest = 1;
    const uint32_t newest_index = static_cast<uint32_t>(newest - 1) % period;
    const uint32_t back = (newest_index + period - index % period) % period;
    if (back >= static_cast<uint32_t>(round_window) || back >= static_cast<uint32_t>(newest))
        return std::nullopt;
    return newest - static_cast<int>(back);
}

// The flow a probe's source port names: 0 alone without flows.
std::optional<uint16_t> flow_of(const match_context& context, uint16_t source_port)
{
    const auto flow = static_cast<uint16_t>(source_port - context.source_port);
    if (flow == 0 || (context.flows && flow < flow_count))
        return flow;
    return std::nullopt;
}

struct named_probe {
    int hop;
    int round;
    uint16_t flow;
};

// One of our UDP probes, from its IP header on: ours to the destination,
// to the port, from a flow's source port, and its hop and round from the
// IPv4 identification or, over IPv6, the payload tag (`udp` holds the UDP
// header and as much after it as the capture or the quote keeps).
std::optional<named_probe> probe_named(const match_context& context, const udp_matching& udp,
                                       const ip_packet& probe, bool destination_checked)
{
    if (probe.protocol != protocol_udp || probe.source != local_of(context))
        return std::nullopt;
    if (destination_checked && probe.destination != destination_of(context))
        return std::nullopt;
    const bytes_view& header = probe.upper;
    if (!header.has(0, udp_header_length) || header.u16(2) != udp.port)
        return std::nullopt;
    const auto flow = flow_of(context, header.u16(0));
    if (!flow)
        return std::nullopt;
    int hop = 0;
    std::optional<int> round;
    if (context.ipv6) {
        const bytes_view payload = header.from(udp_header_length);
        const auto tag = read_udp_tag(payload.at(0), payload.size(), udp.port);
        if (!tag)
            return std::nullopt;
        hop = tag->hop;
        round = open_round(udp.newest_round, tag->round_index, 65536);
    } else {
        const auto offset = static_cast<uint16_t>(
            probe.identification - udp_identification(context.base_identification, 1, 0));
        hop = offset % 32;
        if (hop < first_hop || hop > last_hop)
            return std::nullopt;
        round = open_round(udp.newest_round, offset / 32u, udp_identification_rounds);
    }
    if (!round)
        return std::nullopt;
    return named_probe{hop, *round, *flow};
}

std::optional<udp_reply> icmp_error(const match_context& context, const udp_matching& udp,
                                    const ip_packet& ip)
{
    const bytes_view& icmp = ip.upper;
    if (!icmp.has(0, 2))
        return std::nullopt;
    const uint8_t type = icmp.u8(0);
    const uint8_t code = icmp.u8(1);
    udp_reply answer;
    if (type == (context.ipv6 ? icmpv6_time_exceeded : icmp_time_exceeded) && code == 0)
        answer.kind = udp_reply_kind::time_exceeded;
    else if (type == (context.ipv6 ? icmpv6_destination_unreachable : icmp_destination_unreachable))
        answer.kind = udp_reply_kind::unreachable;
    else
        return std::nullopt;
    const auto quoted = parse_ip_at(icmp, quote_offset, context.ipv6);
    if (!quoted)
        return std::nullopt;
    const auto probe = probe_named(context, udp, *quoted, context.quoted_destination_checked);
    if (!probe)
        return std::nullopt;
    answer.from_destination = ip.source == destination_of(context);
    // The destination's own time-exceeded is no hop.
    if (answer.kind == udp_reply_kind::time_exceeded && answer.from_destination)
        return std::nullopt;
    answer.hop = probe->hop;
    answer.round = probe->round;
    answer.flow = probe->flow;
    answer.code = answer.kind == udp_reply_kind::unreachable
                      ? code + (context.ipv6 ? icmpv6_code_base : 0)
                      : 0;
    return answer;
}

// A datagram from the destination's port to a flow's source port: it names
// its probe only when it sends our payload back.
std::optional<udp_reply> udp_answer(const match_context& context, const udp_matching& udp,
                                    const ip_packet& ip)
{
    const bytes_view& header = ip.upper;
    if (ip.source != destination_of(context) || !header.has(0, udp_header_length) ||
        header.u16(0) != udp.port)
        return std::nullopt;
    const auto flow = flow_of(context, header.u16(2));
    if (!flow)
        return std::nullopt;
    udp_reply answer;
    answer.kind = udp_reply_kind::answer;
    answer.from_destination = true;
    answer.flow = *flow;
    // Short frames come padded up to the link's least length.
    const size_t claimed = header.u16(4);
    bytes_view payload = header.from(udp_header_length);
    if (claimed >= udp_header_length && claimed - udp_header_length < payload.size())
        payload = bytes_view(payload.at(0), claimed - udp_header_length);
    if (const auto tag = read_udp_tag(payload.at(0), payload.size(), udp.port)) {
        if (const auto round = open_round(udp.newest_round, tag->round_index, 65536)) {
            answer.hop = tag->hop;
            answer.round = *round;
        }
    }
    return answer;
}

}  // namespace

std::optional<udp_reply> match_udp_reply(const match_context& context, const udp_matching& udp,
                                         const uint8_t* frame, size_t captured_length)
{
    if (udp.port == 0)
        return std::nullopt;
    const auto ip = parse_frame(context, frame, captured_length);
    if (!ip || ip->destination != local_of(context))
        return std::nullopt;
    std::optional<udp_reply> answer;
    if (ip->protocol == (context.ipv6 ? protocol_icmpv6 : protocol_icmp))
        answer = icmp_error(context, udp, *ip);
    else if (ip->protocol == protocol_udp)
        answer = udp_answer(context, udp, *ip);
    if (!answer)
        return std::nullopt;
    answer->address = ip->source;
    answer->reply_ttl = ip->ttl;
    return answer;
}

std::optional<sent_udp_probe> match_sent_udp_probe(const match_context& context,
                                                   const udp_matching& udp, const uint8_t* frame,
                                                   size_t captured_length)
{
    if (udp.port == 0)
        return std::nullopt;
    const auto ip = parse_frame(context, frame, captured_length);
    if (!ip)
        return std::nullopt;
    const auto probe = probe_named(context, udp, *ip, true);
    if (!probe)
        return std::nullopt;
    return sent_udp_probe{probe->hop, probe->round, probe->flow};
}
