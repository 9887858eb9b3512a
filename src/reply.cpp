#include "reply.h"

#include <cstring>

#include "decimal_text.h"
#include "unreachable_text.h"

namespace {

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr size_t ipv4_min_header_length = 20;
constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t protocol_tcp = 6;
constexpr uint8_t icmp_echo_reply = 0;
constexpr uint8_t icmp_destination_unreachable = 3;
constexpr uint8_t icmp_time_exceeded = 11;
constexpr uint8_t code_ttl_exceeded_in_transit = 0;
constexpr uint8_t tcp_flag_syn = 0x02;
constexpr uint8_t tcp_flag_rst = 0x04;
constexpr uint8_t tcp_flag_ack = 0x10;

// A bounded window on the captured bytes: every read is checked against the
// captured length, whatever header lengths the frame claims.
class bytes_view {
public:
    bytes_view(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    bool has(size_t offset, size_t count) const
    {
        return offset <= length_ && count <= length_ - offset;
    }
    bytes_view from(size_t offset) const { return {data_ + offset, length_ - offset}; }
    uint8_t u8(size_t offset) const { return data_[offset]; }
    uint16_t u16(size_t offset) const
    {
        return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    uint32_t u32(size_t offset) const
    {
        return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2);
    }
    // An address as it lies in the frame: network byte order.
    uint32_t address(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, data_ + offset, 4);
        return value;
    }

private:
    const uint8_t* data_;
    size_t length_;
};

// The IPv4 packet of a frame, once its fixed header and claimed options are
// known to lie inside the captured bytes.
struct ipv4_packet {
    uint8_t protocol;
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
    return ipv4_packet{ip.u8(9), ip.address(12), ip.address(16), ip.from(header)};
}

// Hop number carried as an offset from a base; anything outside the probed
// range is dropped here, before it can index the send times.
std::optional<int> hop_from(int64_t carried, int64_t base)
{
    const int64_t hop = carried - base;
    if (hop < first_hop || hop > last_hop) return std::nullopt;
    return static_cast<int>(hop);
}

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

// A one-shot trace: its only burst is round 1. Without echo send times the
// ICMP answers are timed from the TCP probes'.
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

round_view view_of(const round_probes& entry)
{
    return {entry.round,           entry.tcp_send_times,       entry.echo_send_times,
            entry.destination_reached, entry.echo_reached, entry.tcp_unreachable_seen,
            entry.icmp_unreachable_seen};
}

// The open round whose TCP sequence numbers lie `index` strides above the
// base (index counts rounds from 0, modulo 2^27).
std::optional<round_view> open_tcp_round(const match_context& context, uint32_t index)
{
    constexpr uint32_t period_mask = 0xFFFFFFFFu / round_sequence_stride;
    const round_probes& entry = context.rounds[(index + 1) % round_window];
    if (entry.round <= 0 || ((static_cast<uint32_t>(entry.round) - 1) & period_mask) != index)
        return std::nullopt;
    return view_of(entry);
}

// The open round of an echo sequence number (modulo 2^16).
std::optional<round_view> open_echo_round(const match_context& context, uint16_t sequence)
{
    const auto index =
        static_cast<uint16_t>(sequence - round_echo_sequence(context.base_sequence, 1));
    const round_probes& entry = context.rounds[(index + 1u) % round_window];
    if (entry.round <= 0 || static_cast<uint16_t>(entry.round - 1) != index) return std::nullopt;
    return view_of(entry);
}

// The round of a TCP probe of `hop` from its sequence number. One burst
// only asks that it is not below the base.
std::optional<round_view> tcp_probe_round(const match_context& context, uint32_t sequence,
                                          int hop)
{
    if (context.rounds == nullptr) {
        if (sequence < context.base_sequence) return std::nullopt;
        return single_round(context);
    }
    const uint32_t offset = sequence - context.base_sequence - static_cast<uint32_t>(hop);
    if (offset % round_sequence_stride != 0) return std::nullopt;
    return open_tcp_round(context, offset / round_sequence_stride);
}

// The round of an echo probe from the echo header at `at` (a quoted one or
// an echo reply). One burst does not read the sequence number.
std::optional<round_view> echo_probe_round(const match_context& context, const bytes_view& bytes,
                                           size_t at)
{
    if (context.rounds == nullptr) return single_round(context);
    if (!bytes.has(at + 6, 2)) return std::nullopt;
    return open_echo_round(context, bytes.u16(at + 6));
}

double rtt_ms(const round_view& round, bool tcp, int hop, int64_t timestamp_us)
{
    const int64_t* times = tcp ? round.tcp_times : round.echo_times;
    if (times == nullptr) return 0.0;
    return static_cast<double>(timestamp_us - times[hop]) / 1000.0;
}

bool answers_tcp_probe(reply_kind kind)
{
    return kind == reply_kind::tcp_time_exceeded || kind == reply_kind::tcp_answer ||
           kind == reply_kind::tcp_unreachable;
}

std::optional<reply> accept(const round_view& round, reply_kind kind, int hop, uint32_t source,
                            int64_t timestamp_us)
{
    const bool tcp = answers_tcp_probe(kind);
    const bool record_before_log = kind == reply_kind::tcp_answer;
    reply answer{kind, hop, ip_address::ipv4(source), rtt_ms(round, tcp, hop, timestamp_us), !tcp, tcp,
                 record_before_log};
    answer.round = round.round;
    return answer;
}

struct quoted_probe {
    bool tcp;
    int hop;
    round_view round;
};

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
    return quoted_probe{tcp, *hop, *round};
}

// Only routers run out of TTL: the destination's own time-exceeded messages
// are not hops.
std::optional<reply> match_time_exceeded(const match_context& context, const ipv4_packet& ip,
                                         int64_t timestamp_us)
{
    const auto probe = quoted_probe_of(context, ip);
    if (!probe || ip.source == context.destination) return std::nullopt;
    const reply_kind kind =
        probe->tcp ? reply_kind::tcp_time_exceeded : reply_kind::icmp_time_exceeded;
    return accept(probe->round, kind, probe->hop, ip.source, timestamp_us);
}

// A router that has no way on, or the destination that refuses the probe,
// answers with an unreachable; the hop is the TTL of the probe it quotes.
std::optional<reply> match_unreachable(const match_context& context, const ipv4_packet& ip,
                                       uint8_t code, int64_t timestamp_us)
{
    const auto probe = quoted_probe_of(context, ip);
    if (!probe ||
        (probe->tcp ? probe->round.tcp_unreachable_seen : probe->round.icmp_unreachable_seen))
        return std::nullopt;
    const reply_kind kind = probe->tcp ? reply_kind::tcp_unreachable : reply_kind::icmp_unreachable;
    std::optional<reply> answer = accept(probe->round, kind, probe->hop, ip.source, timestamp_us);
    answer->code = code;
    return answer;
}

// The destination answers each echo probe that reached it; the first answer
// of a round names the hop, through the echo identifier it sends back.
std::optional<reply> match_echo_reply(const match_context& context, const ipv4_packet& ip,
                                      int64_t timestamp_us)
{
    const bytes_view& icmp = ip.payload;
    if (!icmp.has(4, 2) || ip.source != context.destination ||
        ip.destination != context.local_address)
        return std::nullopt;
    const auto hop = hop_from(icmp.u16(4), context.base_identification);
    if (!hop) return std::nullopt;
    const auto round = echo_probe_round(context, icmp, 0);
    if (!round || round->echo_reached) return std::nullopt;
    return accept(*round, reply_kind::echo_reply, *hop, ip.source, timestamp_us);
}

std::optional<reply> match_icmp(const match_context& context, const ipv4_packet& ip,
                                int64_t timestamp_us)
{
    if (!ip.payload.has(0, 2)) return std::nullopt;
    const uint8_t type = ip.payload.u8(0);
    const uint8_t code = ip.payload.u8(1);
    if (type == icmp_time_exceeded && code == code_ttl_exceeded_in_transit)
        return match_time_exceeded(context, ip, timestamp_us);
    if (type == icmp_echo_reply && code == 0) return match_echo_reply(context, ip, timestamp_us);
    if (type == icmp_destination_unreachable)
        return match_unreachable(context, ip, code, timestamp_us);
    return std::nullopt;
}

// The destination's SYN-ACK or RST-ACK acknowledges the probe's sequence
// number + 1. Ports and the frame's destination address are not examined.
std::optional<reply> match_tcp(const match_context& context, const ipv4_packet& ip,
                               int64_t timestamp_us)
{
    const bytes_view& tcp = ip.payload;
    if (!tcp.has(8, 6)) return std::nullopt;
    const uint8_t flags = tcp.u8(13);
    if (!(flags & tcp_flag_ack) || !(flags & (tcp_flag_syn | tcp_flag_rst)) ||
        ip.source != context.destination)
        return std::nullopt;
    // Unsigned arithmetic: an acknowledgement below the base wraps far out of
    // the hop range instead of turning negative.
    const uint32_t offset = tcp.u32(8) - context.base_sequence - 1u;
    const bool rounds = context.rounds != nullptr;
    const auto hop = hop_from(rounds ? offset % round_sequence_stride : offset, 0);
    if (!hop) return std::nullopt;
    const auto round = rounds ? open_tcp_round(context, offset / round_sequence_stride)
                              : std::optional<round_view>(single_round(context));
    if (!round || round->destination_reached) return std::nullopt;
    return accept(*round, reply_kind::tcp_answer, *hop, ip.source, timestamp_us);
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
    if (ip->protocol == protocol_icmp) return match_icmp(context, *ip, timestamp_us);
    if (ip->protocol == protocol_tcp) return match_tcp(context, *ip, timestamp_us);
    return std::nullopt;
}

wxString reply_log_text(const reply& answer)
{
    const wxString address = wxString::FromAscii(address_text(answer.address).c_str());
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
    }
    return wxString();
}

wxString dotted_address(uint32_t address)
{
    uint8_t octets[4];
    std::memcpy(octets, &address, 4);
    return wxString::Format("%u.%u.%u.%u", unsigned{octets[0]}, unsigned{octets[1]},
                            unsigned{octets[2]}, unsigned{octets[3]});
}
