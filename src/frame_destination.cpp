/*
 * Finds the addresses of a captured packet in two steps: packet_of strips the link header, then
 * one parser per IP family reads the rest. An ICMP error yields a single address, from the packet
 * it quotes, because the error's own source may be a router along the way. Length checks come
 * before the reads they cover, and a check that fails gives a default result whose count is 0.
 */
#include "frame_destination.h"

#include "packet_bytes.h"

namespace {

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr uint16_t ethertype_ipv6 = 0x86DD;
constexpr size_t ipv4_min_header_length = 20;
constexpr size_t ipv6_header_length = 40;
constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t next_tcp = 6;
constexpr uint8_t next_icmpv6 = 58;
// Both families' errors quote the probe from this offset of the message.
constexpr size_t quote_offset = 8;

bool is_icmp_error(uint8_t type) { return type == 3 || type == 11; }
bool is_icmpv6_error(uint8_t type) { return type >= 1 && type <= 3; }

// The IP packet behind the link-layer header, when the header names the
// family (a raw link says nothing: the version nibble is read by the caller).
bool packet_of(const bytes_view& frame, link_framing framing, uint16_t ethertype, bytes_view& ip)
{
    const size_t link_header = link_header_length(framing);
    const size_t protocol_at = link_protocol_offset(framing);
    // The length check comes first so that the protocol field is read from captured bytes. A
    // protocol offset at or past the header's end skips the comparison.
    if (!frame.has(0, link_header) ||
        (protocol_at < link_header && frame.u16(protocol_at) != ethertype))
        return false;
    ip = frame.from(link_header);
    return true;
}

frame_destinations source_and_destination(ip_address source, ip_address destination)
{
    frame_destinations named;
    named.address[0] = source;
    named.address[1] = destination;
    // A packet whose source and destination are equal lists that address once.
    named.count = source == destination ? 1 : 2;
    return named;
}

frame_destinations one(ip_address address)
{
    frame_destinations named;
    named.address[0] = address;
    named.count = 1;
    return named;
}

frame_destinations named_by_ipv4(const bytes_view& ip)
{
    if (!ip.has(0, ipv4_min_header_length) || ip.u8(0) >> 4 != 4) return {};
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24, with
    // options.
    const size_t header = static_cast<size_t>(ip.u8(0) & 0x0F) * 4;
    if (header < ipv4_min_header_length || !ip.has(0, header)) return {};
    const bytes_view upper = ip.from(header);
    // An ICMP message without its type names nothing it could be read for.
    if (ip.u8(9) == protocol_icmp && !upper.has(0, 1)) return {};
    if (ip.u8(9) == protocol_icmp && is_icmp_error(upper.u8(0))) {
        // The quoted header, whole as its own length claims.
        if (!upper.has(quote_offset, ipv4_min_header_length)) return {};
        const size_t quoted = static_cast<size_t>(upper.u8(quote_offset) & 0x0F) * 4;
        if (quoted < ipv4_min_header_length || !upper.has(quote_offset, quoted)) return {};
        // The destination sits 16 bytes into an IPv4 header, so at 8 + 16 = 24 of the message.
        return one(ip_address::ipv4(upper.address(quote_offset + 16)));
    }
    return source_and_destination(ip_address::ipv4(ip.address(12)),
                                  ip_address::ipv4(ip.address(16)));
}

frame_destinations named_by_ipv6(const bytes_view& ip)
{
    if (!ip.has(0, ipv6_header_length) || ip.u8(0) >> 4 != 6) return {};
    const uint8_t next = ip.u8(6);
    // Extension headers are not walked: the upper layer is read at byte 40, which holds only when
    // this field names it directly.
    if (next != next_tcp && next != next_icmpv6) return {};
    const bytes_view upper = ip.from(ipv6_header_length);
    if (next == next_icmpv6 && !upper.has(0, 1)) return {};
    if (next == next_icmpv6 && is_icmpv6_error(upper.u8(0))) {
        if (!upper.has(quote_offset, ipv6_header_length) || upper.u8(quote_offset) >> 4 != 6)
            return {};
        // Byte 8 + 24 = 32 of the message, where the quoted header's 16 destination bytes begin.
        return one(ip_address::ipv6(upper.at(quote_offset + 24)));
    }
    return source_and_destination(ip_address::ipv6(ip.at(8)), ip_address::ipv6(ip.at(24)));
}

}  // namespace

frame_destinations destinations_named(const uint8_t* frame, size_t captured_length,
                                      link_framing framing, bool ipv6)
{
    if (frame == nullptr) return {};
    // An empty view, replaced only when packet_of succeeds.
    bytes_view ip(frame, 0);
    if (!packet_of(bytes_view(frame, captured_length), framing,
                   ipv6 ? ethertype_ipv6 : ethertype_ipv4, ip))
        return {};
    return ipv6 ? named_by_ipv6(ip) : named_by_ipv4(ip);
}
