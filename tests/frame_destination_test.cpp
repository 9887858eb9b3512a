// The destination a captured frame names, on the testbed's own frames
// (reply_fixtures.h) and on IPv6 answers built from the probes
// (reply6_fixtures.h), in each framing and cut short at every length; and
// the index that finds a trace's targets by it.
#include "frame_destination.h"
#include "reply_cases.h"
#include "reply_fixtures.h"
#include "reply6_fixtures.h"
#include "target_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

ip_address v4(const char* text) { return *parse_address(text); }

std::vector<ip_address> named(const bytes& frame, link_framing framing, bool ipv6)
{
    const frame_destinations found = destinations_named(frame.data(), frame.size(), framing, ipv6);
    return {found.address, found.address + found.count};
}

struct named_case {
    const char* name;
    bytes frame;  // Ethernet framing
    bool ipv6;
    std::vector<ip_address> expected;
};

std::vector<named_case> cases()
{
    using fixture::from_hex;
    const ip_address local = v4("192.0.2.2"), destination = v4("203.0.113.80");
    const ip_address local6 = fixture6::local, destination6 = fixture6::destination;
    bytes rewritten = from_hex(fixture::te_icmp_hop1);
    rewritten[14 + 20 + 8 + 19] = 81;  // the quoted destination's last byte
    bytes short_quote = from_hex(fixture::te_tcp_hop1);
    short_quote.resize(14 + 20 + 8 + 19);
    return {
        {"time exceeded quoting a TCP probe", from_hex(fixture::te_tcp_hop1), false, {destination}},
        {"time exceeded quoting an echo probe", from_hex(fixture::te_icmp_hop1), false,
         {destination}},
        {"a quote whose destination was rewritten", rewritten, false, {v4("203.0.113.81")}},
        {"port unreachable", from_hex(fixture::port_unreachable_hop3), false, {destination}},
        {"net unreachable from a router", from_hex(fixture::net_unreachable_echo_hop2), false,
         {destination}},
        {"SYN-ACK", from_hex(fixture::syn_ack_hop3), false, {destination, local}},
        {"echo reply", from_hex(fixture::echo_reply_hop3), false, {destination, local}},
        {"our probe leaving", from_hex(fixture::syn_probe_hop1), false, {local, destination}},
        {"a quote cut short", short_quote, false, {}},
        {"ARP", from_hex(fixture::arp_request), false, {}},
        {"IPv6 in an IPv4 trace", from_hex(fixture::ipv6_router_solicitation), false, {}},
        {"IPv4 in an IPv6 trace", from_hex(fixture::syn_probe_hop1), true, {}},
        {"IPv6 time exceeded", fixture6::ethernet(fixture6::time_exceeded(fixture6::probe(true, 1))),
         true, {destination6}},
        {"IPv6 unreachable from the destination",
         fixture6::ethernet(fixture6::unreachable(4, fixture6::probe(true, 3), destination6)), true,
         {destination6}},
        {"IPv6 quote with extension headers",
         fixture6::ethernet(fixture6::time_exceeded(fixture6::with_extensions(
             fixture6::probe(false, 2), {fixture6::next_hop_by_hop}))),
         true, {destination6}},
        {"IPv6 echo reply", fixture6::ethernet(fixture6::echo_reply(3)), true,
         {destination6, local6}},
        {"IPv6 TCP answer", fixture6::ethernet(fixture6::tcp_answer(3, 0x12)), true,
         {destination6, local6}},
        {"IPv6 probe leaving", fixture6::ethernet(fixture6::probe(false, 1)), true,
         {local6, destination6}},
        // Any target may take these: the index tries them all.
        {"IPv6 answer behind extension headers",
         fixture6::ethernet(fixture6::with_extensions(fixture6::echo_reply(3),
                                                      {fixture6::next_destination_options})),
         true, {}},
    };
}

TEST(FrameDestination, NamesTheQuotedDestinationOrTheFramesOwnAddresses)
{
    for (const named_case& c : cases())
        for (const link_framing framing : reply_cases::framings) {
            SCOPED_TRACE(std::string(c.name) + ", " + reply_cases::framing_name(framing));
            EXPECT_EQ(named(reply_cases::reframed(c.frame, framing), framing, c.ipv6), c.expected);
        }
}

// Cut anywhere, a frame names what it names whole or nothing; a quote cut
// before the end of its header names nothing.
TEST(FrameDestination, AFrameCutShortNamesNothingElse)
{
    for (const named_case& c : cases())
        for (size_t length = 0; length < c.frame.size(); ++length) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
            const bytes cut(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(length));
            const auto found = named(cut, link_framing::ethernet, c.ipv6);
            EXPECT_TRUE(found.empty() || found == c.expected);
        }
    EXPECT_TRUE(named({}, link_framing::raw_ip, false).empty());
    EXPECT_EQ(destinations_named(nullptr, 100, link_framing::raw_ip, false).count, 0);
}

TEST(TargetIndex, FindsTheTargetsAFrameNamesInTheirOrder)
{
    const bytes echo_reply = fixture::from_hex(fixture::echo_reply_hop3);  // 203.0.113.80 to us
    const bytes probe = fixture::from_hex(fixture::syn_probe_hop1);       // us to 203.0.113.80
    const bytes arp = fixture::from_hex(fixture::arp_request);
    const auto found = [](target_index& index, const bytes& frame) {
        return index.candidates(frame.data(), frame.size(), link_framing::ethernet, false);
    };
    target_index index;
    index.reset(v4("198.51.100.9"));
    // One target takes every frame, as its answers are not told apart.
    EXPECT_EQ(found(index, echo_reply), (std::vector<int>{0}));
    index.add(v4("203.0.113.80"));
    index.add(v4("203.0.113.81"));
    index.add(v4("203.0.113.80"));  // the same destination twice
    EXPECT_EQ(found(index, echo_reply), (std::vector<int>{1, 3}));
    EXPECT_EQ(found(index, probe), (std::vector<int>{1, 3}));
    EXPECT_EQ(found(index, arp), (std::vector<int>{0, 1, 2, 3}));
    // The local address is no target: a frame of no target finds none.
    index.reset(v4("198.51.100.9"));
    index.add(v4("198.51.100.10"));
    EXPECT_TRUE(found(index, echo_reply).empty());
    // Our own address as a target comes before the destination it sends to.
    index.add(v4("203.0.113.80"));
    index.add(v4("192.0.2.2"));
    EXPECT_EQ(found(index, probe), (std::vector<int>{2, 3}));
}

}  // namespace
