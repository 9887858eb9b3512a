#include "probe_udp.h"

#include <cstring>

#include "packet_bytes.h"
#include "probe6.h"

namespace {

constexpr size_t ipv4_header_length = 20;
constexpr size_t ipv6_header_length = 40;
constexpr size_t udp_header_length = 8;
constexpr uint8_t protocol_udp = 17;
constexpr uint16_t dont_fragment = 0x4000;

// Any other port: "PFud", then the tag.
constexpr uint8_t plain_magic[4] = {'P', 'F', 'u', 'd'};
constexpr size_t plain_tag_at = 4;
constexpr size_t plain_length = plain_tag_at + 6;

// Port 443: the first bytes of a QUIC version 1 Initial packet (RFC 9000
// section 17.2.2), so that firewalls and load balancers that look into UDP
// 443 see QUIC and treat the probe as they treat a browser's first packet:
//   0xC3            long header, fixed bit, type Initial, 4-byte packet number
//   00 00 00 01     version 1
//   08 + 8 bytes    destination connection ID, the same for every probe
//   00              no source connection ID
//   00              no token
//   40 16           22 bytes follow: packet number 0, then 18 bytes where a
//                   real Initial's encrypted frames begin, here the tag and
//                   zeros
// It is harmless: 40 bytes is far below the 1200 bytes a client's Initial
// must fill, and the bytes are not protected with the Initial keys, so a
// QUIC server drops it without keeping any state or starting a handshake; at
// most a server answers with a version negotiation or a stateless reset.
constexpr uint8_t quic_header[18] = {0xC3, 0x00, 0x00, 0x00, 0x01, 0x08, 'p',  'a',  't',
                                     'h',  'f',  'n',  'c',  'h',  0x00, 0x00, 0x40, 0x16};
constexpr size_t quic_tag_at = 22;
constexpr size_t quic_length = 40;

uint16_t ones_sum(uint16_t a, uint16_t b)
{
    const uint32_t sum = uint32_t{a} + b;
    return static_cast<uint16_t>((sum & 0xFFFF) + (sum >> 16));
}

void write_tag(uint8_t* at, int hop, int round)
{
    const auto hop16 = static_cast<uint16_t>(hop);
    const auto round16 = static_cast<uint16_t>(round - 1);
    put16(at, hop16);
    put16(at + 2, round16);
    put16(at + 4, static_cast<uint16_t>(~ones_sum(hop16, round16)));
}

size_t write_payload(uint8_t* at, uint16_t port, int hop, int round)
{
    if (port == quic_port) {
        std::memcpy(at, quic_header, sizeof quic_header);
        write_tag(at + quic_tag_at, hop, round);
        return quic_length;
    }
    std::memcpy(at, plain_magic, sizeof plain_magic);
    write_tag(at + plain_tag_at, hop, round);
    return plain_length;
}

void write_udp_header(uint8_t* udp, const probe_context& context, uint16_t port, size_t length)
{
    put16(udp, static_cast<uint16_t>(context.source_port + context.flow));
    put16(udp + 2, port);
    put16(udp + 4, static_cast<uint16_t>(length));
}

// RFC 768: a checksum that comes out 0 is sent as all ones (0 says "none",
// which IPv6 does not allow).
void keep_nonzero(uint8_t* checksum)
{
    if (checksum[0] == 0 && checksum[1] == 0)
        put16(checksum, 0xFFFF);
}

void build_ipv4(udp_probe& probe, const probe_context& context, uint16_t port, int hop)
{
    uint8_t* ip = probe.bytes;
    uint8_t* udp = ip + ipv4_header_length;
    const size_t udp_length =
        udp_header_length + write_payload(udp + udp_header_length, port, hop, context.round);
    probe.length = ipv4_header_length + udp_length;
    ip[0] = 0x45;
    put16(ip + 2, static_cast<uint16_t>(probe.length));
    put16(ip + 4, udp_identification(context.base_identification, context.round, hop));
    put16(ip + 6, dont_fragment);
    ip[8] = static_cast<uint8_t>(hop);
    ip[9] = protocol_udp;
    std::memcpy(ip + 12, &context.source, 4);
    std::memcpy(ip + 16, &context.destination, 4);
    uint16_t checksum = internet_checksum(ipv4_header_length, ip);
    std::memcpy(ip + 10, &checksum, 2);

    write_udp_header(udp, context, port, udp_length);
    uint8_t summed[12 + udp_probe_capacity] = {};
    std::memcpy(summed, ip + 12, 8);
    summed[9] = protocol_udp;
    put16(summed + 10, static_cast<uint16_t>(udp_length));
    std::memcpy(summed + 12, udp, udp_length);
    checksum = internet_checksum(12 + udp_length, summed);
    std::memcpy(udp + 6, &checksum, 2);
    keep_nonzero(udp + 6);
}

void build_ipv6(udp_probe& probe, const probe_context& context, uint16_t port, int hop)
{
    uint8_t* ip = probe.bytes;
    uint8_t* udp = ip + ipv6_header_length;
    const size_t udp_length =
        udp_header_length + write_payload(udp + udp_header_length, port, hop, context.round);
    probe.length = ipv6_header_length + udp_length;
    put32(ip, 6u << 28 | flow_label_of(context.flow_label, context.flow));
    put16(ip + 4, static_cast<uint16_t>(udp_length));
    ip[6] = protocol_udp;
    ip[7] = static_cast<uint8_t>(hop);
    std::memcpy(ip + 8, context.source6.bytes.data(), 16);
    std::memcpy(ip + 24, context.destination6.bytes.data(), 16);
    write_udp_header(udp, context, port, udp_length);
    write_ipv6_upper_checksum(ip, udp_length, 6);
    keep_nonzero(udp + 6);
}

}  // namespace

size_t udp_payload_length(uint16_t port) { return port == quic_port ? quic_length : plain_length; }

udp_probe build_udp_probe(const probe_context& context, uint16_t port, int hop)
{
    udp_probe probe;
    if (context.ipv6)
        build_ipv6(probe, context, port, hop);
    else
        build_ipv4(probe, context, port, hop);
    return probe;
}

std::optional<udp_tag> read_udp_tag(const uint8_t* payload, size_t length, uint16_t port)
{
    const bool quic = port == quic_port;
    const size_t tag_at = quic ? quic_tag_at : plain_tag_at;
    if (payload == nullptr || length < tag_at + 6)
        return std::nullopt;
    if (quic ? std::memcmp(payload, quic_header, sizeof quic_header) != 0
             : std::memcmp(payload, plain_magic, sizeof plain_magic) != 0)
        return std::nullopt;
    const bytes_view tag(payload + tag_at, 6);
    const uint16_t hop = tag.u16(0);
    const uint16_t round_index = tag.u16(2);
    if (static_cast<uint16_t>(~ones_sum(hop, round_index)) != tag.u16(4))
        return std::nullopt;
    if (hop < first_hop || hop > last_hop)
        return std::nullopt;
    return udp_tag{hop, round_index};
}
