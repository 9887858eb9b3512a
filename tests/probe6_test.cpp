// The IPv6 probe burst: the first probe of each kind byte for byte, and
// every probe of a burst against what the matcher relies on.
#include "probe6.h"
#include "reply_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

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

}  // namespace
