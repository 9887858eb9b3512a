// The IPv6 probe burst: the first probe of each kind byte for byte, and
// every probe of a burst against what the matcher relies on. Neighbour
// Discovery's solicitation and advertisement, which find the gateway's MAC.
#include "probe6.h"
#include "neighbour_discovery.h"
#include "reply_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::from_hex;

ip_address address6(const char* text)
{
    uint8_t bytes[16];
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes), 1);
    return ip_address::ipv6(bytes);
}

probe_context context_of(int round)
{
    probe_context context;
    context.ipv6 = true;
    context.source6 = address6("2001:db8::2");
    context.destination6 = address6("2001:db8:1::80");
    context.round = round;
    return context;
}

std::vector<uint8_t> packet_of(const probe_burst6& burst)
{
    return {burst.packet(), burst.packet() + burst.length()};
}

uint16_t u16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(u16(bytes, at)) << 16 | u16(bytes, at + 2);
}

// The one's complement sum of the pseudo-header (addresses, upper-layer
// length, next header) and the upper-layer bytes, written out here rather
// than taken from the code under test: 0xFFFF when the checksum is right.
uint16_t pseudo_header_sum(const std::vector<uint8_t>& packet)
{
    uint32_t sum = 0;
    auto add_bytes = [&sum](const std::vector<uint8_t>& bytes, size_t from, size_t to) {
        for (size_t i = from; i < to; i += 2)
            sum += static_cast<uint32_t>(bytes[i] << 8 | (i + 1 < to ? bytes[i + 1] : 0));
    };
    add_bytes(packet, 8, 40);
    const size_t upper_length = packet.size() - 40;
    sum += static_cast<uint32_t>(upper_length >> 16) + static_cast<uint32_t>(upper_length & 0xFFFF);
    sum += packet[6];
    add_bytes(packet, 40, packet.size());
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// Worked out by hand from the header layouts, checksums with Python over the
// pseudo-header.
TEST(probe_burst6, first_probes_byte_for_byte)
{
    const std::string ipv6_tail = "20010db8000000000000000000000002"  // source
                                  "20010db8000100000000000000000080";  // destination
    const std::string tcp_hop1 = "600d57d2"                           // version, class 0, flow
                                 "00140601" +                         // 20 bytes, TCP, hop 1
                                 ipv6_tail +
                                 "9c400050"   // ports 40000 -> 80
                                 "41dd57d3"   // sequence: base + 1
                                 "00000000"   // acknowledgement
                                 "50020000"   // 5 words, SYN, window 0
                                 "1dad0000";  // checksum, urgent pointer
    const std::string echo_hop1 = "600d57d2"
                                  "00083a01" +  // 8 bytes, ICMPv6, hop 1
                                  ipv6_tail +
                                  "80000887"   // echo request, code 0, checksum
                                  "c35157ef";  // identifier 50001, sequence
    probe_burst6 burst(context_of(1));
    ASSERT_TRUE(burst.next());
    EXPECT_EQ(packet_of(burst), from_hex(tcp_hop1));
    for (int hop = 2; hop <= 30; ++hop) ASSERT_TRUE(burst.next());
    EXPECT_FALSE(burst.is_tcp());
    EXPECT_EQ(burst.hop(), 1);
    EXPECT_EQ(packet_of(burst), from_hex(echo_hop1));
}

// Each round: TCP hops 1..29 then echo hops 1..29, the hop limit, sequence
// numbers and identifiers that name hop and round, one flow label, and
// checksums that hold.
TEST(probe_burst6, every_probe_of_a_round)
{
    for (int round : {1, 2, 40}) {
        probe_context context = context_of(round);
        if (round == 40) context.flow_label = 0xFFFFFFFFu;  // only 20 bits go out
        const uint32_t label = context.flow_label & 0xFFFFFu;
        probe_burst6 burst(context);
        int count = 0;
        while (burst.next()) {
            SCOPED_TRACE("round " + std::to_string(round) + " probe " + std::to_string(count));
            const bool tcp = count < 29;
            const int hop = count % 29 + 1;
            ++count;
            const std::vector<uint8_t> p = packet_of(burst);
            ASSERT_EQ(burst.is_tcp(), tcp);
            ASSERT_EQ(burst.hop(), hop);
            ASSERT_EQ(p.size(), tcp ? 60u : 48u);
            EXPECT_EQ(u32(p, 0), 6u << 28 | label);
            EXPECT_EQ(u16(p, 4), p.size() - 40);
            EXPECT_EQ(p[6], tcp ? 6 : 58);
            EXPECT_EQ(p[7], hop);
            EXPECT_EQ(pseudo_header_sum(p), 0xFFFF);
            if (tcp) {
                EXPECT_EQ(u32(p, 44), default_base_sequence + 32u * (round - 1) + hop);
                EXPECT_EQ(p[53], 0x02);
            } else {
                EXPECT_EQ(p[40], 128);
                EXPECT_EQ(u16(p, 44), default_base_identification + hop);
                EXPECT_EQ(u16(p, 46), round_echo_sequence(default_base_sequence, round));
            }
        }
        EXPECT_EQ(count, 58);
        EXPECT_FALSE(burst.next());
    }
}

const mac_address own_mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Worked out by hand from RFC 4861 section 4.3, the checksum with Python.
TEST(neighbour_discovery, solicitation_byte_for_byte)
{
    const std::string expected = "3333ff000001"  // solicited-node group of fe80::1
                                 "020000000001"  // own MAC
                                 "86dd"
                                 "60000000"  // version 6, class 0, no flow label
                                 "00203aff"  // 32 bytes, ICMPv6, hop limit 255
                                 "20010db8000000000000000000000002"
                                 "ff0200000000000000000001ff000001"
                                 "87004b6000000000"  // solicitation, checksum, reserved
                                 "fe800000000000000000000000000001"  // target
                                 "0101020000000001";  // source link-layer address option
    const auto frame =
        neighbour_solicitation(address6("2001:db8::2"), own_mac, address6("fe80::1"));
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), from_hex(expected));
    EXPECT_EQ(pseudo_header_sum(std::vector<uint8_t>(frame.begin() + 14, frame.end())), 0xFFFF);
}

TEST(neighbour_discovery, advertisements)
{
    // A router's advertisement for fe80::1 with the target link-layer address
    // option, written by hand from RFC 4861 section 4.4 (checksum not read).
    const std::string header = "020000000001"  // to us
                               "0200000000fe"  // Ethernet source
                               "86dd"
                               "6000000000203aff"
                               "fe800000000000000000000000000001"
                               "20010db8000000000000000000000002";
    const std::string message = "8800000060000000"  // advertisement, solicited, override
                                "fe800000000000000000000000000001";
    const std::string option = "0201020000000abc";  // target link-layer address
    const mac_address from_option = {0x02, 0x00, 0x00, 0x00, 0x0a, 0xbc};
    const mac_address from_ethernet = {0x02, 0x00, 0x00, 0x00, 0x00, 0xfe};
    auto edited = [](std::string hex, size_t byte, const char* value) {
        return hex.replace(2 * byte, std::strlen(value), value);
    };
    const std::string good = header + message + option;
    const struct {
        const char* name;
        std::string frame;
        std::optional<mac_address> mac;
    } cases[] = {
        {"with the target option", good, from_option},
        {"after a nonce option", edited(header, 19, "28") + message + "0e01000000000000" + option,
         from_option},
        {"without options", edited(header, 19, "18") + message, from_ethernet},
        {"with only a source option", header + message + "0101020000000abc", from_ethernet},
        {"option of length 0", header + message + "0200020000000abc", std::nullopt},
        {"option longer than the message", header + message + "0202020000000abc", std::nullopt},
        {"for another target", edited(good, 54 + 23, "02"), std::nullopt},
        {"forwarded: hop limit 254", edited(good, 21, "fe"), std::nullopt},
        {"a solicitation", edited(good, 54, "87"), std::nullopt},
        {"code 1", edited(good, 55, "01"), std::nullopt},
        {"not ICMPv6", edited(good, 20, "11"), std::nullopt},
        {"an IPv4 EtherType", edited(good, 12, "0800"), std::nullopt},
    };
    const ip_address target = address6("fe80::1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = from_hex(c.frame);
        EXPECT_EQ(advertised_mac(frame.data(), frame.size(), target), c.mac);
    }
    // Cut at every length, in a block of exactly that size: the fixed part
    // and the target are needed; a cut option leaves the message invalid.
    const std::vector<uint8_t> frame = from_hex(good);
    for (size_t length = 0; length <= frame.size(); ++length) {
        SCOPED_TRACE(length);
        std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
        std::memcpy(cut.get(), frame.data(), length);
        const auto got = advertised_mac(cut.get(), length, target);
        if (length == frame.size())
            EXPECT_EQ(got, from_option);
        else if (length < 14 + 40 + 24 || length > 14 + 40 + 24 + 1)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, from_ethernet);  // no option begun yet
    }
    EXPECT_FALSE(advertised_mac(nullptr, 100, target).has_value());
}

}  // namespace
