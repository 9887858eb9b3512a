#include <gtest/gtest.h>

#include "private_range.h"

namespace {

struct range_case {
    const char* address;
    bool is_private;
};

// Every bound of the three ranges, the addresses just inside and just
// outside them, and a few texts that are no address at all.
const range_case cases[] = {
    {"192.168.1.1", true},      {"172.20.0.1", true},        {"10.1.2.3", true},
    {"192.168.0.0", false},     {"192.168.0.1", true},       {"192.168.255.254", true},
    {"192.168.255.255", false}, {"192.167.255.255", false},  {"192.169.0.0", false},
    {"172.16.0.0", false},      {"172.16.0.1", true},        {"172.31.255.254", true},
    {"172.31.255.255", false},  {"172.15.0.1", false},       {"172.32.0.1", false},
    {"10.0.0.0", false},        {"10.0.0.1", true},          {"10.255.255.254", true},
    {"10.255.255.255", false},  {"9.255.255.255", false},    {"11.0.0.0", false},
    {"8.8.8.8", false},         {"100.64.0.1", false},       {"127.0.0.1", false},
    {"", false},                {"not an address", false},   {"255.255.255.255", false},
    {"fc00::1", true},          {"fdff:ffff::1", true},      {"fe80::2", true},
    {"febf::1", true},          {"fec0::1", false},          {"::1", true},
    {"2001:db8::1", true},      {"2001:db9::1", false},      {"2001:4860::8888", false},
    {"::", false},              {"::ffff:10.1.2.3", false},  {"fbff::1", false},
};

TEST(is_private_address, ranges_with_both_bounds_excluded)
{
    for (const auto& c : cases) EXPECT_EQ(is_private_address(c.address), c.is_private) << c.address;
    // A null pointer must give false, like the empty text in the table.
    EXPECT_FALSE(is_private_address(nullptr));
}

}  // namespace
