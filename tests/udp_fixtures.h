// Answers to the UDP probes built from the probes themselves: a router's or
// the destination's ICMP / ICMPv6 error quoting a probe (whole or cut), and
// a datagram from the destination. Checksums of the answers are left zero,
// since the matcher does not read them. Used by the UDP matcher's tests and
// for the reply fuzz targets' seeds.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "probe_udp.h"

namespace udp_fixture {

using bytes = std::vector<uint8_t>;

inline ip_address address6(const char* text)
{
    uint8_t sixteen[16] = {};
    inet_pton(AF_INET6, text, sixteen);
    return ip_address::ipv6(sixteen);
}

// The IPv4 testbed of tests/reply_fixtures.h and the IPv6 one of
// tests/reply6_fixtures.h.
struct family {
    bool ipv6;
    ip_address local;
    ip_address destination;
    ip_address router;
};

inline family ipv4_family()
{
    return {false, ip_address::ipv4(inet_addr("192.0.2.2")),
            ip_address::ipv4(inet_addr("203.0.113.80")),
            ip_address::ipv4(inet_addr("198.51.100.2"))};
}

inline family ipv6_family()
{
    return {true, address6("2001:db8::2"), address6("2001:db8:1::80"), address6("2001:db8:ff::3")};
}

inline probe_context context_of(const family& f, int round = 1, uint16_t flow = 0)
{
    probe_context context;
    context.ipv6 = f.ipv6;
    context.source = f.local.ipv4_value();
    context.destination = f.destination.ipv4_value();
    context.source6 = f.local;
    context.destination6 = f.destination;
    context.round = round;
    context.flow = flow;
    return context;
}

inline match_context match_of(const family& f)
{
    match_context context;
    context.ipv6 = f.ipv6;
    context.local_address = f.local.ipv4_value();
    context.destination = f.destination.ipv4_value();
    context.local_address6 = f.local;
    context.destination6 = f.destination;
    return context;
}

inline bytes probe(const family& f, uint16_t port, int hop, int round = 1, uint16_t flow = 0)
{
    const udp_probe p = build_udp_probe(context_of(f, round, flow), port, hop);
    return {p.bytes, p.bytes + p.length};
}

inline void append(bytes& to, const bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// An IP packet of the family from `source` to `to` carrying `payload`.
inline bytes packet(const family& f, uint8_t protocol, const ip_address& source,
                    const ip_address& to, const bytes& payload)
{
    bytes ip;
    if (f.ipv6) {
        ip = {0x60,
              0,
              0,
              0,
              static_cast<uint8_t>(payload.size() >> 8),
              static_cast<uint8_t>(payload.size()),
              protocol,
              61};
        ip.insert(ip.end(), source.bytes.begin(), source.bytes.end());
        ip.insert(ip.end(), to.bytes.begin(), to.bytes.end());
    } else {
        const size_t length = 20 + payload.size();
        ip = {0x45,
              0,
              static_cast<uint8_t>(length >> 8),
              static_cast<uint8_t>(length),
              0x12,
              0x34,
              0,
              0,
              61,
              protocol,
              0,
              0};
        ip.insert(ip.end(), source.bytes.begin(), source.bytes.begin() + 4);
        ip.insert(ip.end(), to.bytes.begin(), to.bytes.begin() + 4);
    }
    append(ip, payload);
    return ip;
}

// An ICMP or ICMPv6 error sent to us quoting `quoted`.
inline bytes icmp_error(const family& f, uint8_t type, uint8_t code, const ip_address& source,
                        const bytes& quoted)
{
    bytes message = {type, code, 0, 0, 0, 0, 0, 0};
    append(message, quoted);
    return packet(f, f.ipv6 ? 58 : 1, source, f.local, message);
}

inline bytes time_exceeded(const family& f, const bytes& quoted)
{
    return icmp_error(f, f.ipv6 ? 3 : 11, 0, f.router, quoted);
}

// The destination's port unreachable (ICMP code 3, ICMPv6 code 4).
inline bytes port_unreachable(const family& f, const bytes& quoted)
{
    return icmp_error(f, f.ipv6 ? 1 : 3, f.ipv6 ? 4 : 3, f.destination, quoted);
}

// A UDP datagram from the destination's `port` to our `to_port`.
inline bytes udp_from_destination(const family& f, uint16_t port, uint16_t to_port,
                                  const bytes& payload)
{
    const size_t length = 8 + payload.size();
    bytes udp = {static_cast<uint8_t>(port >> 8),
                 static_cast<uint8_t>(port),
                 static_cast<uint8_t>(to_port >> 8),
                 static_cast<uint8_t>(to_port),
                 static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length),
                 0,
                 0};
    append(udp, payload);
    return packet(f, 17, f.destination, f.local, udp);
}

// The packet behind an Ethernet header of the family's EtherType.
inline bytes ethernet(const family& f, const bytes& ip)
{
    const uint8_t header[14] = {0x02,
                                0,
                                0,
                                0,
                                0,
                                0x02,
                                0x02,
                                0,
                                0,
                                0,
                                0,
                                0x01,
                                static_cast<uint8_t>(f.ipv6 ? 0x86 : 0x08),
                                static_cast<uint8_t>(f.ipv6 ? 0xdd : 0x00)};
    bytes frame(sizeof header + ip.size());
    std::copy(header, header + sizeof header, frame.begin());
    std::copy(ip.begin(), ip.end(), frame.begin() + sizeof header);
    return frame;
}

}  // namespace udp_fixture
