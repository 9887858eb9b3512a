#include "reply.h"

#include <cstring>

#include "decimal_text.h"
#include "packet_bytes.h"
#include "reply_match.h"
#include "unreachable_text.h"

namespace {

using namespace reply_match;

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr size_t ipv4_min_header_length = 20;
constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t protocol_tcp = 6;
constexpr uint8_t icmp_echo_reply = 0;
constexpr uint8_t icmp_echo_request = 8;
constexpr uint8_t icmp_destination_unreachable = 3;
constexpr uint8_t icmp_time_exceeded = 11;
constexpr uint8_t code_ttl_exceeded_in_transit = 0;

// The IPv4 packet of a frame, once its fixed header and claimed options are
// known to lie inside the captured bytes.
struct ipv4_packet {
    uint8_t protocol;
    uint8_t ttl;
    uint16_t identification;
    uint32_t source;
    uint32_t destination;
    bytes_view payload;
};

// Header length in bytes of the IPv4 header starting at `at`, or 0 when it
// claims fewer than five words or its claimed length is cut off.
size_t ipv4_header_length(const bytes_view& bytes, size_t at)
{
    if (!bytes.has(at, ipv4_min_header_length)) return 0;
    const size_t length = static_cast<size_t>(bytes.u8(at) & 0x0F) * 4;
    if (length < ipv4_min_header_length || !bytes.has(at, length)) return 0;
    return length;
}

// The IPv4 packet behind the link-layer header. A header that names its
// protocol must name IPv4; on a raw link the version nibble alone tells.
std::optional<ipv4_packet> parse_ipv4(const bytes_view& frame, link_framing framing)
{
    const size_t link_header = link_header_length(framing);
    const size_t protocol_at = link_protocol_offset(framing);
    if (!frame.has(0, link_header) ||
        (protocol_at < link_header && frame.u16(protocol_at) != ethertype_ipv4))
        return std::nullopt;
    const bytes_view ip = frame.from(link_header);
    const size_t header = ipv4_header_length(ip, 0);
    if (header == 0 || ip.u8(0) >> 4 != 4) return std::nullopt;
    return ipv4_packet{ip.u8(9),       ip.u8(8),       ip.u16(4),
                       ip.address(12), ip.address(16), ip.from(header)};
}

// The probe that an ICMP error message addressed to us quotes. Time-exceeded
// and destination-unreachable messages quote the probe's IPv4 header and at
// least the first 8 bytes after it, which hold the TCP sequence number or
// the echo header.
std::optional<quoted_probe> quoted_probe_of(const match_context& context, const ipv4_packet& ip)
{
    const bytes_view& icmp = ip.payload;
    constexpr size_t quote = 8;
    const size_t quoted_header = ipv4_header_length(icmp, quote);
    if (quoted_header == 0 || ip.destination != context.local_address) return std::nullopt;
    if (context.quoted_destination_checked && icmp.address(quote + 16) != context.destination)
        return std::nullopt;
    const uint16_t quoted_identification = icmp.u16(quote + 4);
    const uint8_t quoted_protocol = icmp.u8(quote + 9);
    const size_t after_header = quote + quoted_header;
    uint32_t sequence = 0;
    if (quoted_protocol == protocol_tcp) {
        if (!icmp.has(after_header + 4, 4)) return std::nullopt;
        sequence = icmp.u32(after_header + 4);
    } else if (quoted_protocol != protocol_icmp) {
        return std::nullopt;
    }
    // An identification below the base leaves the hop range here.
    const auto hop = hop_from(quoted_identification, context.base_identification);
    if (!hop) return std::nullopt;
    const bool tcp = quoted_protocol == protocol_tcp;
    const auto round = tcp ? tcp_probe_round(context, sequence, *hop)
                           : echo_probe_round(context, icmp, after_header);
    if (!round) return std::nullopt;
    // The ports, or the echo identifier, lie in the quoted 8 bytes.
    if (context.flows && !icmp.has(after_header, 6)) return std::nullopt;
    const auto flow = !context.flows ? std::optional<uint16_t>(0)
                      : tcp          ? tcp_flow(context, icmp.u16(after_header))
                                     : echo_flow(context, icmp.u16(after_header + 4), *hop);
    if (!flow) return std::nullopt;
    return quoted_probe{tcp, *hop, *round, *flow};
}

// The answer as both families' matchers see it.
answer_packet answer_of(const match_context& context, const ipv4_packet& ip)
{
    return {ip_address::ipv4(ip.source), ip.source == context.destination,
            ip.destination == context.local_address, ip.payload};
}

std::optional<reply> match_icmp(const match_context& context, const ipv4_packet& ip,
                                int64_t timestamp_us)
{
    if (!ip.payload.has(0, 2)) return std::nullopt;
    const uint8_t type = ip.payload.u8(0);
    const uint8_t code = ip.payload.u8(1);
    const answer_packet answer = answer_of(context, ip);
    if (type == icmp_time_exceeded && code == code_ttl_exceeded_in_transit)
        return with_extensions(
            time_exceeded_reply(quoted_probe_of(context, ip), answer, timestamp_us), ip.payload,
            false);
    if (type == icmp_echo_reply && code == 0) return echo_reply(context, answer, timestamp_us);
    if (type == icmp_destination_unreachable) {
        std::optional<reply> refused = with_extensions(
            unreachable_reply(quoted_probe_of(context, ip), answer, code, timestamp_us),
            ip.payload, false);
        // Bytes 6-7 of a "fragmentation needed" name the next link's MTU.
        if (refused && code == icmp_fragmentation_needed_code && ip.payload.has(6, 2))
            refused->next_hop_mtu = ip.payload.u16(6);
        return refused;
    }
    return std::nullopt;
}

// Our own probe, captured on its way out: from us to the destination, a TCP
// SYN or an echo request whose numbers name a probe of an open round. The
// kernel's own reply to a SYN-ACK (a reset) and other traffic do not count.
std::optional<sent_probe> sent_probe_of(const match_context& context, const ipv4_packet& ip)
{
    if (ip.source != context.local_address || ip.destination != context.destination)
        return std::nullopt;
    const auto hop = hop_from(ip.identification, context.base_identification);
    if (!hop) return std::nullopt;
    const bytes_view& upper = ip.payload;
    if (ip.protocol == protocol_tcp) {
        if (!upper.has(4, 10) || !is_syn_only(upper.u8(13))) return std::nullopt;
        const auto round = tcp_probe_round(context, upper.u32(4), *hop);
        const auto flow = tcp_flow(context, upper.u16(0));
        if (!round || !flow) return std::nullopt;
        return sent_probe{true, *hop, round->round, *flow};
    }
    if (ip.protocol != protocol_icmp || !upper.has(0, 1) || upper.u8(0) != icmp_echo_request)
        return std::nullopt;
    const auto round = echo_probe_round(context, upper, 0);
    if (!round) return std::nullopt;
    return sent_probe{false, *hop, round->round};
}

wxString two_decimals(double value) { return wxString::FromAscii(fixed_decimals(value, 2).c_str()); }

}  // namespace

std::optional<reply> match_reply(const match_context& context, const uint8_t* frame,
                                 size_t captured_length, int64_t timestamp_us)
{
    if (frame == nullptr) return std::nullopt;
    if (context.ipv6) return match_reply6(context, frame, captured_length, timestamp_us);
    const auto ip = parse_ipv4(bytes_view(frame, captured_length), context.framing);
    if (!ip) return std::nullopt;
    std::optional<reply> answer;
    if (ip->protocol == protocol_icmp) answer = match_icmp(context, *ip, timestamp_us);
    if (ip->protocol == protocol_tcp)
        answer = tcp_answer(context, answer_of(context, *ip), timestamp_us);
    if (answer) answer->reply_ttl = ip->ttl;
    return answer;
}

std::optional<sent_probe> match_sent_probe(const match_context& context, const uint8_t* frame,
                                          size_t captured_length)
{
    if (frame == nullptr) return std::nullopt;
    if (context.ipv6) return match_sent_probe6(context, frame, captured_length);
    const auto ip = parse_ipv4(bytes_view(frame, captured_length), context.framing);
    if (!ip) return std::nullopt;
    return sent_probe_of(context, *ip);
}

wxString reply_log_text(const reply& answer)
{
    const wxString address = address_label(answer.address);
    const wxString time = two_decimals(answer.rtt_ms);
    switch (answer.kind) {
    case reply_kind::tcp_time_exceeded:
        return wxString::Format("TCP Reply TTL : %d , IP : %s , Time : %s", answer.hop, address,
                                time);
    case reply_kind::icmp_time_exceeded:
        return wxString::Format("ICMP Reply TTL : %d , IP : %s , Time : %s", answer.hop, address,
                                time);
    case reply_kind::tcp_answer:
        return wxString::Format("TCP Reply TTL : %d with ack ", answer.hop) + address;
    case reply_kind::echo_reply:
        return wxString::Format("ICMP Reply TTL : %d , IP : ", answer.hop) + address;
    case reply_kind::tcp_unreachable:
    case reply_kind::icmp_unreachable:
        return wxString::Format("%s Reply TTL : %d , IP : %s , Time : %s , %s",
                                answer.tcp_reply ? "TCP" : "ICMP", answer.hop, address, time,
                                wxString(unreachable_words(answer.code)));
    case reply_kind::udp_time_exceeded:
        return wxString::Format("UDP Reply TTL : %d , IP : %s , Time : %s", answer.hop, address,
                                time);
    case reply_kind::udp_unreachable:
        return wxString::Format("UDP Reply TTL : %d , IP : %s , Time : %s , %s", answer.hop,
                                address, time, wxString(unreachable_words(answer.code)));
    case reply_kind::udp_answer:
        return wxString::Format("UDP Reply TTL : %d with datagram ", answer.hop) + address;
    }
    return wxString();
}

wxString address_label(const ip_address& address)
{
    return wxString::FromAscii(address_text(address).c_str());
}

bool is_udp_kind(reply_kind kind)
{
    return kind == reply_kind::udp_time_exceeded || kind == reply_kind::udp_unreachable ||
           kind == reply_kind::udp_answer;
}

bool first_answers::taken(reply_kind kind) const
{
    switch (kind) {
    case reply_kind::tcp_answer: return destination_reached;
    case reply_kind::echo_reply: return echo_reached;
    case reply_kind::tcp_unreachable: return tcp_unreachable_seen;
    case reply_kind::icmp_unreachable: return icmp_unreachable_seen;
    default: return false;
    }
}

void first_answers::note(reply_kind kind)
{
    if (kind == reply_kind::tcp_answer) destination_reached = true;
    if (kind == reply_kind::echo_reply) echo_reached = true;
    if (kind == reply_kind::tcp_unreachable) tcp_unreachable_seen = true;
    if (kind == reply_kind::icmp_unreachable) icmp_unreachable_seen = true;
}
