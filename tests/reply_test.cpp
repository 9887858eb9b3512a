#include "reply.h"
#include "allocation_count.h"
#include "comma_locale.h"
#include "interception.h"
#include "reply_cases.h"
#include "reply_fixtures.h"
#include "unreachable_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace reply_cases;
using namespace fixture;

TEST(reply_matcher, frames)
{
    for (const matcher_case& c : matcher_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = frame_of(c.frame, c.edits);
        const auto got =
            match_reply(context_for(c.state), frame.data(), frame.size(), c.timestamp_us);
        if (c.expected)
            expect_reply(got, *c.expected);
        else
            EXPECT_FALSE(got.has_value());
        // Only the destination's RST-ACK tells of a closed port.
        if (got) {
            EXPECT_EQ(got->reset, c.frame == rst_ack_hop3);
        }
    }
}

// Each answer cut at every length: accepted from the first length that holds
// every field the matcher reads, and never read past the cut (each cut lives
// in a heap block of exactly its size, so a sanitizer build sees an overread).
TEST(reply_matcher, every_truncation_of_an_answer)
{
    struct answer {
        const char* name;
        const char* frame;
        size_t needed;
        trace_state state;
    };
    const answer answers[] = {
        // Up to the quoted sequence number.
        {"TCP quote", te_tcp_hop1, 14 + 20 + 8 + 20 + 8, fresh},
        // The whole quoted IPv4 header.
        {"echo quote", te_icmp_hop1, 14 + 20 + 8 + 20, fresh},
        // Up to the TCP flags.
        {"SYN-ACK", syn_ack_hop3, 14 + 20 + 14, fresh},
        {"RST-ACK", rst_ack_hop3, 14 + 20 + 14, fresh},
        // Up to the echo identifier.
        {"echo reply", echo_reply_hop3, 14 + 20 + 6, fresh},
        // As the time-exceeded quotes.
        {"TCP unreachable", port_unreachable_hop3, 14 + 20 + 8 + 20 + 8, fresh},
        {"echo unreachable", admin_prohibited_echo_hop3, 14 + 20 + 8 + 20, fresh},
    };
    for (const link_framing framing : framings) {
        match_context context = context_for(fresh);
        context.framing = framing;
        for (const answer& a : answers) {
            const std::vector<uint8_t> frame = reframed(from_hex(a.frame), framing);
            const size_t needed = a.needed - 14 + link_header_length(framing);
            for (size_t length = 0; length <= frame.size(); ++length) {
                SCOPED_TRACE(std::string(a.name) + " cut at " + std::to_string(length) + " on " +
                             framing_name(framing));
                std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
                std::memcpy(cut.get(), frame.data(), length);
                const auto got = match_reply(context, cut.get(), length, any_time);
                EXPECT_EQ(got.has_value(), length >= needed);
            }
        }
    }
}

TEST(reply_matcher, allocates_nothing)
{
    long during = 0;
    for (const matcher_case& c : matcher_cases) {
        const std::vector<uint8_t> frame = frame_of(c.frame, c.edits);
        const match_context context = context_for(c.state);
        const long before = allocation_count::allocations.load();
        for (size_t length = 0; length <= frame.size(); ++length)
            (void)match_reply(context, frame.data(), length, c.timestamp_us);
        during += allocation_count::allocations.load() - before;
    }
    EXPECT_EQ(during, 0);
}

TEST(reply_matcher, null_frame_and_missing_send_times)
{
    match_context context = context_for(fresh);
    EXPECT_FALSE(match_reply(context, nullptr, 100, any_time).has_value());
    context.send_times = nullptr;
    const std::vector<uint8_t> frame = from_hex(te_tcp_hop1);
    const auto got = match_reply(context, frame.data(), frame.size(), any_time);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->rtt_ms, 0.0);
}

// The round-trip time is the capture timestamp minus the send time, in
// whole microseconds, shown with two decimals.
TEST(reply_matcher, round_trip_times)
{
    struct timing {
        int64_t after_send_us;
        const char* shown;
    };
    const timing timings[] = {
        {0, "0.00"},          {1, "0.00"},           {5, "0.01"},
        {69, "0.07"},         {1499, "1.50"},        {12344, "12.34"},
        {1234567, "1234.57"}, {86400000000, "86400000.00"},
        {-1500, "-1.50"},  // the capture clock stepped back after the send
    };
    const std::vector<uint8_t> frame = from_hex(te_tcp_hop1);
    for (const timing& t : timings) {
        SCOPED_TRACE(t.after_send_us);
        const auto got = match_reply(context_for(fresh), frame.data(), frame.size(),
                                     sent(1) + t.after_send_us);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->rtt_ms, static_cast<double>(t.after_send_us) / 1000.0);
        EXPECT_EQ(reply_log_text(*got),
                  std::string("TCP Reply TTL : 1 , IP : 192.0.2.1 , Time : ") + t.shown);
    }
}

// Every answer keeps the TTL it arrived with, not the one of the probe it
// quotes (1): the captures come from a bed of Linux routers, which send
// with 64, so that each answer's way back is as long as its hop.
TEST(reply_matcher, arrival_ttl_and_the_way_back)
{
    const struct {
        const char* frame;
        int ttl;
    } answers[] = {
        {te_tcp_hop1, 64}, {te_tcp_hop2, 63}, {te_icmp_hop2, 63},
        {syn_ack_hop3, 62}, {echo_reply_hop3, 62},
    };
    for (const link_framing framing : framings)
        for (const auto& a : answers) {
            SCOPED_TRACE(framing_name(framing) + " " + a.frame);
            const std::vector<uint8_t> frame = reframed(from_hex(a.frame), framing);
            match_context context = context_for(fresh);
            context.framing = framing;
            const auto got = match_reply(context, frame.data(), frame.size(), any_time);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->reply_ttl, a.ttl);
            EXPECT_EQ(return_hops(got->reply_ttl), got->hop);
        }
}

// A router's "fragmentation needed" names its next link's MTU in bytes 6-7;
// any other unreachable names none, whatever those bytes hold.
TEST(reply_matcher, next_hop_mtu)
{
    const struct {
        uint8_t code;
        uint16_t written;
        int mtu;
    } cases[] = {{4, 1400, 1400}, {4, 0, 0}, {3, 1400, 0}};
    for (const auto& c : cases) {
        std::vector<uint8_t> frame = from_hex(port_unreachable_hop3);
        constexpr size_t icmp = 14 + 20;
        frame[icmp + 1] = c.code;
        frame[icmp + 6] = static_cast<uint8_t>(c.written >> 8);
        frame[icmp + 7] = static_cast<uint8_t>(c.written);
        const auto got = match_reply(context_for(fresh), frame.data(), frame.size(), any_time);
        ASSERT_TRUE(got.has_value()) << int(c.code);
        EXPECT_EQ(got->kind, reply_kind::tcp_unreachable);
        EXPECT_EQ(got->code, c.code);
        EXPECT_EQ(got->next_hop_mtu, c.mtu) << int(c.code);
    }
}

// GTK start-up adopts the user's locale; a German one would print "1,50".
TEST_F(comma_locale, reply_time_keeps_its_decimal_point)
{
    const std::vector<uint8_t> frame = from_hex(te_icmp_hop1);
    const auto got = match_reply(context_for(fresh), frame.data(), frame.size(), sent(1) + 1499);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(reply_log_text(*got).ToStdString(),
              "ICMP Reply TTL : 1 , IP : 192.0.2.1 , Time : 1.50");
}

TEST(reply_matcher, address_label)
{
    EXPECT_EQ(address_label(ip_address::ipv4(inet_addr("0.0.0.0"))), "0.0.0.0");
    EXPECT_EQ(address_label(ip_address::ipv4(inet_addr("203.0.113.80"))), "203.0.113.80");
    EXPECT_EQ(address_label(ip_address::ipv4(inet_addr("255.255.255.255"))), "255.255.255.255");
}

}  // namespace
