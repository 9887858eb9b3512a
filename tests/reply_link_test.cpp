// The reply matcher on links without Ethernet header: tunnels whose frames
// are the bare IP packet (libpcap's RAW) or a Linux cooked header and the
// packet (LINUX_SLL).
#include "reply.h"
#include "reply_cases.h"
#include "reply_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace reply_cases;
using namespace fixture;

// Every case with its packet behind a tunnel's link header, or none, gives
// the same answer as on Ethernet. A raw link has no header to edit, so
// cases that edit the Ethernet header do not apply to it.
TEST(reply_matcher, frames_on_tunnel_links)
{
    for (const link_framing framing : {link_framing::raw_ip, link_framing::linux_cooked}) {
        for (const matcher_case& c : matcher_cases) {
            const bool edits_header = std::any_of(c.edits.begin(), c.edits.end(),
                                                  [](const edit& e) { return e.offset < 14; });
            if (framing == link_framing::raw_ip && edits_header) continue;
            SCOPED_TRACE(std::string(c.name) + " on " + framing_name(framing));
            const std::vector<uint8_t> frame = reframed(frame_of(c.frame, c.edits), framing);
            match_context context = context_for(c.state);
            context.framing = framing;
            const auto got = match_reply(context, frame.data(), frame.size(), c.timestamp_us);
            if (c.expected)
                expect_reply(got, *c.expected);
            else
                EXPECT_FALSE(got.has_value());
        }
    }
}

// A frame is read with its own link's header only: the same bytes under
// another link's framing, a cooked header that names another protocol, or
// a bare IPv6 packet are dropped.
TEST(reply_matcher, link_header_of_another_link)
{
    const std::vector<uint8_t> ethernet = from_hex(te_tcp_hop1);
    const std::vector<uint8_t> raw = reframed(ethernet, link_framing::raw_ip);
    std::vector<uint8_t> cooked = reframed(ethernet, link_framing::linux_cooked);
    std::vector<uint8_t> cooked_ipv6 = cooked;
    cooked_ipv6[14] = 0x86;
    cooked_ipv6[15] = 0xdd;
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        link_framing framing;
    } cases[] = {
        {"Ethernet frame on a raw link", ethernet, link_framing::raw_ip},
        {"Ethernet frame on a cooked link", ethernet, link_framing::linux_cooked},
        {"bare packet on an Ethernet link", raw, link_framing::ethernet},
        {"bare packet on a cooked link", raw, link_framing::linux_cooked},
        {"cooked frame on a raw link", cooked, link_framing::raw_ip},
        {"cooked frame on an Ethernet link", cooked, link_framing::ethernet},
        {"cooked header naming IPv6", cooked_ipv6, link_framing::linux_cooked},
        {"bare IPv6 packet", reframed(from_hex(ipv6_router_solicitation), link_framing::raw_ip),
         link_framing::raw_ip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        match_context context = context_for(fresh);
        context.framing = c.framing;
        EXPECT_FALSE(match_reply(context, c.frame.data(), c.frame.size(), any_time).has_value());
    }
}

// Answers as tunnels captured them, each timed from its own probe.
TEST(reply_matcher, frames_captured_on_tunnels)
{
    constexpr int64_t run5 = 1797402037000000, run6 = 1797402039000000;
    int64_t tcp_sent[30] = {}, echo_sent[30] = {};
    tcp_sent[1] = run5 + 79363;
    tcp_sent[2] = run6 + 366999;
    tcp_sent[3] = run5 + 79418;
    echo_sent[1] = run6 + 367160;
    echo_sent[3] = run5 + 79580;
    const struct {
        const char* name;
        const char* frame;
        link_framing framing;
        int64_t timestamp_us;
        std::optional<expected_reply> expected;
    } cases[] = {
        {"raw time-exceeded", tun_raw_te_tcp_hop1, link_framing::raw_ip, run5 + 80422,
         expected_reply{reply_kind::tcp_time_exceeded, 1, "10.0.0.2", 1.059,
                        "TCP Reply TTL : 1 , IP : 10.0.0.2 , Time : 1.06"}},
        {"raw SYN-ACK", tun_raw_syn_ack_hop3, link_framing::raw_ip, run5 + 83705,
         expected_reply{reply_kind::tcp_answer, 3, "10.0.2.2", 4.287,
                        "TCP Reply TTL : 3 with ack 10.0.2.2"}},
        {"raw echo reply", tun_raw_echo_reply_hop3, link_framing::raw_ip, run5 + 84286,
         expected_reply{reply_kind::echo_reply, 3, "10.0.2.2", 4.706,
                        "ICMP Reply TTL : 3 , IP : 10.0.2.2"}},
        {"cooked time-exceeded, TCP", tun_cooked_te_tcp_hop2, link_framing::linux_cooked,
         run6 + 368396,
         expected_reply{reply_kind::tcp_time_exceeded, 2, "10.0.1.2", 1.397,
                        "TCP Reply TTL : 2 , IP : 10.0.1.2 , Time : 1.40"}},
        {"cooked time-exceeded, echo", tun_cooked_te_icmp_hop1, link_framing::linux_cooked,
         run6 + 368610,
         expected_reply{reply_kind::icmp_time_exceeded, 1, "10.0.0.2", 1.45,
                        "ICMP Reply TTL : 1 , IP : 10.0.0.2 , Time : 1.45"}},
        {"cooked own probe", tun_cooked_syn_probe_hop1, link_framing::linux_cooked,
         run6 + 366326, dropped},
        {"raw answer on a cooked link", tun_raw_te_tcp_hop1, link_framing::linux_cooked,
         run5 + 80422, dropped},
        {"cooked answer on a raw link", tun_cooked_te_tcp_hop2, link_framing::raw_ip,
         run6 + 368396, dropped},
    };
    match_context context;
    context.local_address = inet_addr("10.0.0.1");
    context.destination = inet_addr("10.0.2.2");
    context.send_times = tcp_sent;
    context.echo_send_times = echo_sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.framing = c.framing;
        const std::vector<uint8_t> frame = from_hex(c.frame);
        const auto got = match_reply(context, frame.data(), frame.size(), c.timestamp_us);
        if (c.expected)
            expect_reply(got, *c.expected);
        else
            EXPECT_FALSE(got.has_value());
    }
}

}  // namespace
