// The whois tests stand their servers in for the real root server. Run
// outside the namespace that tests/netns.sh makes for them, a query would
// go to the real one, so then no test of the binary runs at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "ip_address.h"
#include "name_lookup.h"

class whois_netns_guard : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("PATHFINCH_NETNS"), nullptr)
            << "run under tests/netns.sh (ctest does), never in the machine's own namespace";
        in_addr root{};
        ASSERT_TRUE(resolve_ipv4("whois.iana.org", root));
        ASSERT_EQ(address_text(ip_address::ipv4(root.s_addr)), "127.0.0.2") << "the namespace's hosts file must point whois.iana.org here";
    }
};
