// ICMP errors with extension structures. The captured frames come from a
// bed of tests/testbed.sh (`up --routers 3 --port closed --ipv6
// --icmp-extensions`, kernel 7.3), taken with tcpdump on the client's eth0
// while pathfinch-cli traced 10.0.3.2 and then 2001:db8:0:3::2 from
// 10.0.0.1 / 2001:db8::1 with the default base sequence. Router K's
// incoming interface was leftK, ifIndex 2, MTU 1504 - 4K (link 0: 1500).
// The rest are built here on RFC 4884's layout with RFC 4950's label stack
// and RFC 5837's interface objects, checksums computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extension_fixture {

using bytes = std::vector<uint8_t>;

// Appends byte by byte (GCC 12 warns of bounds it cannot see in a range
// insert of small vectors).
inline void append(bytes& to, const bytes& more)
{
    for (uint8_t b : more) to.push_back(b);
}

inline bytes from_hex(const std::string& hex)
{
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// 1799046336.948490: r1's time exceeded quoting the TCP probe of hop 1;
// its object has C-Type 0x0F: ifIndex 2, 10.0.0.2, "left1", MTU 1500.
inline const char* const tcp_hop1_v4 =
    "0e1a21401778e646232e3884080045c0"
    "00c872c900004001f2a90a0000020a00"
    "00010b000bfd0020000045000028c351"
    "400001069f7c0a0000010a0003029c40"
    "005041dd57d30000000050020000629f"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "000000000000000000002000dfe30028"
    "020f00000002000100000a000002146c"
    "65667431000000000000000000000000"
    "0000000005dc";

// 1799046336.948555: r3's time exceeded quoting the TCP probe of hop 3
// ("left3", 10.0.2.2, MTU 1492).
inline const char* const tcp_hop3_v4 =
    "0e1a21401778e646232e3884080045c0"
    "00c8228500003e0142ee0a0002020a00"
    "00010b000bfd0020000045000028c353"
    "400001069f7a0a0000010a0003029c40"
    "005041dd57d50000000050020000629d"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "000000000000000000002000dde90028"
    "020f00000002000100000a000202146c"
    "65667433000000000000000000000000"
    "0000000005d4";

// 1799046336.948902: r1's time exceeded quoting the echo probe of hop 1.
inline const char* const echo_hop1_v4 =
    "0e1a21401778e646232e3884080045c0"
    "00c872ca00004001f2a80a0000020a00"
    "00010b00f4df002000004500001cc351"
    "400001019f8d0a0000010a0003020800"
    "dcbec35157ef00000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "000000000000000000002000dfe30028"
    "020f00000002000100000a000002146c"
    "65667431000000000000000000000000"
    "0000000005dc";

// 1799046337.100500: r1's ICMPv6 time exceeded quoting the TCP probe of
// hop 1; the object names 2001:db8::2.
inline const char* const tcp_hop1_v6 =
    "0e1a21401778e646232e388486dd600d"
    "ebce00c03a4020010db8000000000000"
    "00000000000220010db8000000000000"
    "0000000000010300d2b510000000600d"
    "57d20014060120010db8000000000000"
    "00000000000120010db8000000030000"
    "0000000000029c40005041dd57d30000"
    "0000500200001e2a0000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000002000"
    "bc1d0034020f00000002000200002001"
    "0db8000000000000000000000002146c"
    "65667431000000000000000000000000"
    "0000000005dc";

// 1799046337.100654: r3's, quoting the TCP probe of hop 3 (2001:db8:0:2::2).
inline const char* const tcp_hop3_v6 =
    "0e1a21401778e646232e388486dd6009"
    "817300c03a3e20010db8000000020000"
    "00000000000220010db8000000000000"
    "0000000000010300d2b310000000600d"
    "57d20014060120010db8000000000000"
    "00000000000120010db8000000030000"
    "0000000000029c40005041dd57d50000"
    "0000500200001e280000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000002000"
    "bc210034020f00000002000200002001"
    "0db8000000020000000000000002146c"
    "65667433000000000000000000000000"
    "0000000005d4";

// 1799046337.101078: r1's, quoting the echo probe of hop 1.
inline const char* const echo_hop1_v6 =
    "0e1a21401778e646232e388486dd600d"
    "ebce00c03a4020010db8000000000000"
    "00000000000220010db8000000000000"
    "00000000000103009ee910000000600d"
    "57d200083a0120010db8000000000000"
    "00000000000120010db8000000030000"
    "00000000000280000904c35157ef0000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000000000"
    "00000000000000000000000000002000"
    "bc1d0034020f00000002000200002001"
    "0db8000000000000000000000002146c"
    "65667431000000000000000000000000"
    "0000000005dc";

// One object: its 4-byte header (length, class, C-Type) and body.
inline bytes object(uint8_t class_num, uint8_t c_type, const bytes& body)
{
    const size_t length = body.size() + 4;
    bytes out{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), class_num, c_type};
    append(out, body);
    return out;
}

// An MPLS label stack entry: label (20 bits), traffic class, bottom, TTL.
inline bytes label_entry(uint32_t label, uint8_t tc, bool s, uint8_t ttl)
{
    const uint32_t entry = label << 12 | (tc & 7u) << 9 | (s ? 1u : 0u) << 8 | ttl;
    return {static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
            static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
}

// The one's complement checksum of RFC 1071, as the structure carries it.
inline uint16_t checksum(const bytes& data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 2)
        sum += static_cast<uint32_t>(data[i]) << 8 | (i + 1 < data.size() ? data[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The extension structure (version 2) holding `objects`, checksum set.
inline bytes structure(const bytes& objects)
{
    bytes out{0x20, 0, 0, 0};
    append(out, objects);
    const uint16_t sum = checksum(out);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return out;
}

// A time-exceeded message (ICMP type 11, ICMPv6 type 3) whose quote of 128
// zero bytes is followed by `extension`; `length_word` as the header says
// it (32 for ICMP, 16 for ICMPv6 cover the 128 bytes; 0 leaves it unsaid).
inline bytes time_exceeded(bool ipv6, uint8_t length_word, const bytes& extension)
{
    bytes out(8 + 128, 0);
    out[0] = ipv6 ? 3 : 11;
    out[ipv6 ? 4 : 5] = length_word;
    append(out, extension);
    return out;
}

}  // namespace extension_fixture
