// Probes grown to a size: the trace's own TCP SYN of the hop and round,
// its length fields and checksums right for the bytes added, "don't
// fragment" kept, and still told apart as that probe when seen leaving.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "packet_bytes.h"
#include "probe_sized.h"
#include "reply.h"

namespace {

using bytes = std::vector<uint8_t>;

// The ones' complement sum of a correct checksum's bytes, pseudo-header
// included, is zero.
bool tcp_checksum_holds(const bytes& packet, bool ipv6)
{
    // TCP starts at a fixed offset because these probes carry no IPv4 options or IPv6 extension
    // headers.
    const size_t header = ipv6 ? 40 : 20;
    const size_t length = packet.size() - header;
    // Both headers end with source then destination, the order the pseudo-header needs: bytes 12
    // to 19 in IPv4, 8 to 39 in IPv6.
    bytes summed(packet.begin() + (ipv6 ? 8 : 12), packet.begin() + (ipv6 ? 40 : 20));
    // IPv6 takes a 32-bit length, three zero bytes and protocol 6; IPv4 takes a zero, the protocol
    // and a 16-bit length. A 1280-byte IPv6 packet has 1240 bytes of TCP, so the length ends in 04
    // d8.
    if (ipv6)
        summed.insert(summed.end(), {0, 0, uint8_t(length >> 8), uint8_t(length), 0, 0, 0, 6});
    else
        summed.insert(summed.end(), {0, 6, uint8_t(length >> 8), uint8_t(length)});
    // The pseudo-header has an even length, 12 or 40 bytes, so the segment's 16-bit words stay
    // aligned in the sum.
    summed.insert(summed.end(), packet.begin() + static_cast<long>(header), packet.end());
    return internet_checksum(summed.size(), summed.data()) == 0;
}

TEST(sized_probe, grows_the_trace_probe)
{
    for (const bool ipv6 : {false, true}) {
        probe_context context;
        context.source = inet_addr("10.0.0.1");
        context.destination = inet_addr("10.0.5.2");
        context.ipv6 = ipv6;
        context.source6 = *parse_address("2001:db8::1");
        context.destination6 = *parse_address("2001:db8:0:5::2");
        context.round = 7;
        match_context match;
        match.local_address = context.source;
        match.destination = context.destination;
        match.ipv6 = ipv6;
        match.local_address6 = context.source6;
        match.destination6 = context.destination6;
        match.framing = link_framing::raw_ip;
        round_probes rounds[round_window] = {};
        // The matcher must find round 7 in this table for the probe to be recognised below.
        rounds[7].round = 7;
        match.rounds = rounds;
        const int smallest = sized_probe_min(ipv6);
        for (const int size : {0, smallest, 1280, 1400, sized_probe_max, 9000}) {
            SCOPED_TRACE(testing::Message() << (ipv6 ? "IPv6 " : "IPv4 ") << size);
            const bytes packet = sized_tcp_probe(context, 4, size);
            // Sizes out of range are clamped, not refused: 0 gives the smallest probe.
            const size_t expected = static_cast<size_t>(size < smallest          ? smallest
                                                        : size > sized_probe_max ? sized_probe_max
                                                                                 : size);
            // Fatal, because the checks below read the packet at fixed offsets.
            ASSERT_EQ(packet.size(), expected);
            bytes_view view(packet.data(), packet.size());
            if (ipv6) {
                // The IPv6 length field leaves out the 40-byte header, so 1280 is stored as 1240;
                // the IPv4 field counts the whole packet.
                EXPECT_EQ(view.u16(4), expected - 40);
                EXPECT_EQ(packet[7], 4);  // the hop limit
            } else {
                EXPECT_EQ(view.u16(2), expected);
                // Comparing the whole field also requires a zero fragment offset and no "more
                // fragments" flag.
                EXPECT_EQ(view.u16(6), 0x4000);  // don't fragment
                EXPECT_EQ(packet[8], 4);
                EXPECT_EQ(internet_checksum(20, packet.data()), 0);
            }
            EXPECT_TRUE(tcp_checksum_holds(packet, ipv6));
            const auto seen = ipv6 ? match_sent_probe6(match, packet.data(), packet.size())
                                   : match_sent_probe(match, packet.data(), packet.size());
            // Fatal, since the lines below dereference the result.
            ASSERT_TRUE(seen.has_value());
            EXPECT_TRUE(seen->tcp);
            EXPECT_EQ(seen->hop, 4);
            EXPECT_EQ(seen->round, 7);
        }
    }
}

}  // namespace
