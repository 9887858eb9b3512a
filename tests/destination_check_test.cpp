// Which destinations are refused before a trace sends anything.
#include "destination_check.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

TEST(destination_check, refused_and_traced_addresses)
{
    // This machine: 10.0.0.1/24 on its link, 192.0.2.7/31 and 198.51.100.9/32
    // elsewhere, and loopback.
    const std::vector<own_network> own = {
        {inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), {}},
        {inet_addr("10.0.0.1"), inet_addr("255.255.255.0"), {}},
        {inet_addr("192.0.2.7"), inet_addr("255.255.255.254"), {}},
        {inet_addr("198.51.100.9"), inet_addr("255.255.255.255"), {}},
    };
    const struct {
        const char* address;
        refusal expected;
    } cases[] = {
        {"0.0.0.0", refusal::unspecified},
        {"0.0.0.1", refusal::this_network},
        {"0.1.2.3", refusal::this_network},
        {"0.255.255.255", refusal::this_network},
        {"255.255.255.255", refusal::broadcast},
        {"10.0.0.255", refusal::network_broadcast},
        {"127.0.0.1", refusal::loopback},
        {"127.255.255.254", refusal::loopback},
        {"224.0.0.1", refusal::multicast},
        {"239.255.255.255", refusal::multicast},
        {"240.0.0.1", refusal::reserved},
        {"255.255.255.254", refusal::reserved},
        {"10.0.0.1", refusal::this_machine},
        {"198.51.100.9", refusal::this_machine},
        // Traced: the gateway and another host of the local network, its
        // network address, the edges of the refused blocks, and the other
        // address of a /31, which has no broadcast address.
        {"10.0.0.2", refusal::none},
        {"10.0.0.0", refusal::none},
        {"10.0.1.255", refusal::none},
        {"126.255.255.255", refusal::none},
        {"128.0.0.0", refusal::none},
        {"223.255.255.255", refusal::none},
        {"192.0.2.6", refusal::none},
        {"203.0.113.80", refusal::none},
        {"1.0.0.0", refusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        in_addr address{};
        // Stops on a mistyped row, which would otherwise be checked as 0.0.0.0. The bytes are in
        // network order, as inet_addr gives them for the list.
        ASSERT_EQ(inet_pton(AF_INET, c.address, &address), 1);
        EXPECT_EQ(check_destination(address.s_addr, own), c.expected);
    }
    // With no own networks the same address is traced, so the refusal above came from the list
    // alone.
    EXPECT_EQ(check_destination(inet_addr("10.0.0.1"), {}), refusal::none);
    EXPECT_EQ(refusal_reason(refusal::this_machine), "it is this machine");
    EXPECT_EQ(refusal_reason(refusal::loopback), "it is a loopback address");
}

TEST(destination_check, ipv6_addresses)
{
    // Written with its zero groups partly spelled out, while the table has 2001:db8::1: the match
    // must be on the parsed address, not its text.
    own_network mine;
    mine.address6 = *parse_address("2001:db8:0:0::1");
    const std::vector<own_network> own = {{inet_addr("10.0.0.1"), inet_addr("255.255.255.0"), {}},
                                          mine};
    const struct {
        const char* address;
        refusal expected;
    } cases[] = {
        {"::", refusal::unspecified},
        {"::1", refusal::loopback},
        {"ff02::1", refusal::multicast},
        {"ff0e::1234", refusal::multicast},
        {"::ffff:10.0.0.2", refusal::reserved},
        {"2001:db8::1", refusal::this_machine},
        {"2001:db8::2", refusal::none},
        {"fe80::2", refusal::none},
        {"::2", refusal::none},
        {"2001:4860:4860::8888", refusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto address = parse_address(c.address);
        // Every row must parse as IPv6, the mapped one too; turned into plain IPv4 it would test
        // the other family's rules.
        ASSERT_TRUE(address && address->v6);
        EXPECT_EQ(check_destination(*address, own), c.expected);
    }
    // An IPv4 destination is checked as it always was.
    EXPECT_EQ(check_destination(*parse_address("10.0.0.255"), own), refusal::network_broadcast);
}

}  // namespace
