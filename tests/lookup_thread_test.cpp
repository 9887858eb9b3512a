// The lookup of one hop, the engine's lookup pool and the name service
// calls under them, in a namespace of
// its own: the hosts file names a router address and points the whois
// servers at scripted test servers on loopback addresses, and a DNS sink
// counts every query that misses the hosts file (see
// tests/cmake/enrichment.cmake).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "wx_environment.h"
#include "geo_db.h"
#include "geo_fixture_writer.h"
#include "hop_lookup.h"
#include "hop_record.h"
#include "lookup_pool.h"
#include "ip_address.h"
#include "name_lookup.h"
#include "registry_fixtures.h"
#include "whois_netns_guard.h"
#include "whois_test_server.h"
#include "whois_text.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* root_address = "127.0.0.2";   // whois.iana.org
constexpr const char* ripe_address = "127.0.0.3";   // whois.ripe.net
constexpr const char* named_router = "193.0.6.139"; // core1.transit.test
constexpr const char* unnamed_router = "198.51.100.23";

const auto* const guard = testing::AddGlobalTestEnvironment(new whois_netns_guard);

// Collects what a lookup pool delivers, from its threads.
class delivery_sink {
public:
    lookup_pool::delivery callback()
    {
        return [this](unsigned trace, hop_record record) {
            std::lock_guard<std::mutex> guard(lock_);
            record.trace = trace;
            records_.push_back(std::move(record));
        };
    }

    bool wait_for(size_t count, std::chrono::seconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return size() >= count;
    }

    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return records_.size();
    }

    std::vector<hop_record> records()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return records_;
    }

private:
    std::mutex lock_;
    std::vector<hop_record> records_;
};

lookup_pool::job real_lookup()
{
    return [](const wxString& address, const std::atomic<bool>& cancelled) {
        return look_up_hop(address, &cancelled);
    };
}

void expect_lookup_record_shape(const hop_record& record, const char* address)
{
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.address, address);
    EXPECT_EQ(record.ttl, 0);
    EXPECT_EQ(record.rtt_ms, 0.0);
    EXPECT_FALSE(record.icmp_reply);
    EXPECT_FALSE(record.tcp_reply);
    EXPECT_TRUE(record.location.country_code.empty());
    EXPECT_TRUE(record.location.city.empty());
    EXPECT_TRUE(record.location_address.empty());
}

TEST(name_lookup, hosts_file_names_and_numeric_fallback)
{
    dns_sink dns;
    in_addr address{};
    ASSERT_TRUE(resolve_ipv4("core1.transit.test", address));
    EXPECT_EQ(address_text(ip_address::ipv4(address.s_addr)), named_router);
    ASSERT_TRUE(resolve_ipv4("10.0.0.1", address));
    EXPECT_EQ(address_text(ip_address::ipv4(address.s_addr)), "10.0.0.1");
    EXPECT_FALSE(resolve_ipv4("nowhere.test", address));

    std::string host = "untouched";
    ASSERT_TRUE(reverse_lookup(named_router, host));
    EXPECT_EQ(host, "core1.transit.test");
    ASSERT_TRUE(reverse_lookup(unnamed_router, host));
    EXPECT_EQ(host, unnamed_router);
    host = "untouched";
    EXPECT_FALSE(reverse_lookup("not an address", host));
    EXPECT_EQ(host, "untouched");
}

TEST(geo_lookup, host_name_is_looked_up_by_its_address)
{
    char pattern[] = "/tmp/pf-geo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    ASSERT_TRUE(write_legacy_city_file(directory + "/GeoLiteCity.dat",
                                       {{ipv4_number("81.2.69.142"), 32, "GB", "London", 51.5142, -0.0931}}));
    const geo_result found = geo_lookup("city-host.test", directory);
    std::system(("rm -rf '" + directory + "'").c_str());
    EXPECT_EQ(found.country_code, "GB");
    EXPECT_EQ(found.city, "London");
    EXPECT_NEAR(found.latitude, 51.5142, 1e-4);
}

TEST(hop_lookup, private_address_needs_no_network)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    const hop_record record = look_up_hop("192.168.1.1");
    expect_lookup_record_shape(record, "192.168.1.1");
    EXPECT_EQ(record.host_name, "Private Network");
    EXPECT_TRUE(record.whois_text.empty());
    EXPECT_TRUE(record.owner.empty());
    EXPECT_EQ(root.connections(), 0);
    EXPECT_EQ(dns.queries(), 0);
}

TEST(hop_lookup, public_address_gets_name_whois_text_and_owner)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    const hop_record record = look_up_hop(named_router);
    expect_lookup_record_shape(record, named_router);
    EXPECT_EQ(record.host_name, "core1.transit.test");
    EXPECT_EQ(record.whois_text, wide_from_network_text(registry_fixture::ripe));
    EXPECT_EQ(record.owner, "EXAMPLE-LAN-NET");
    ASSERT_EQ(ripe.queries().size(), 1u);
    EXPECT_EQ(ripe.queries()[0], std::string(named_router) + "\r\n");
}

// IPv6 hops take the same way: the reverse name (through ip6.arpa, here the
// hosts file), whois through the root's referral, the owner; private ones
// (unique local, link-local, documentation) look nothing up.
TEST(hop_lookup, ipv6_addresses)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    const char* router6 = "2001:67c:2e8:22::c100:68b";
    const hop_record record = look_up_hop(router6);
    expect_lookup_record_shape(record, router6);
    EXPECT_EQ(record.host_name, "core6.transit.test");
    EXPECT_EQ(record.owner, "EXAMPLE-LAN-NET");
    ASSERT_EQ(ripe.queries().size(), 1u);
    EXPECT_EQ(ripe.queries()[0], std::string(router6) + "\r\n");
    for (const char* own : {"fd12:3456::1", "fe80::2", "2001:db8::7"})
        EXPECT_EQ(look_up_hop(own).host_name, "Private Network") << own;
    EXPECT_EQ(root.connections(), 1);
}

// An address without a name keeps its dotted text; the first and last
// addresses of a private range are public for the lookup.
TEST(hop_lookup, unnamed_and_range_bound_addresses_are_looked_up)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::script{});
    const char* addresses[] = {unnamed_router, "192.168.0.0", "10.255.255.255"};
    for (const char* address : addresses) {
        const hop_record record = look_up_hop(address);
        expect_lookup_record_shape(record, address);
        EXPECT_EQ(record.host_name, address);
        EXPECT_EQ(record.whois_text, "No whois data");
        EXPECT_TRUE(record.owner.empty());
        EXPECT_EQ(root.queries().back(), std::string(address) + "\r\n");
    }
    EXPECT_EQ(root.connections(), 3);
}

// More jobs than threads: every one is delivered once, with its trace, and
// the pool never starts more threads than its bound.
TEST(lookup_pool, runs_every_job_once_on_a_bounded_number_of_threads)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    delivery_sink sink;
    constexpr int jobs = 12;
    {
        lookup_pool pool(4, real_lookup(), sink.callback());
        for (int job = 1; job <= jobs; ++job)
            pool.submit(static_cast<unsigned>(job), job % 2 ? named_router : "10.0.0.9");
        ASSERT_TRUE(sink.wait_for(jobs, 30s));
        EXPECT_LE(pool.threads(), 4u);
    }
    std::vector<int> seen(jobs + 1, 0);
    for (const hop_record& record : sink.records()) {
        ASSERT_GE(record.trace, 1u);
        ASSERT_LE(record.trace, static_cast<unsigned>(jobs));
        ++seen[record.trace];
        EXPECT_EQ(record.owner, record.trace % 2 ? "EXAMPLE-LAN-NET" : "");
    }
    for (int job = 1; job <= jobs; ++job) EXPECT_EQ(seen[job], 1) << job;
}

// A whois server that answers nothing keeps the lookups waiting: a
// cancelled trace's jobs, queued or running, deliver nothing, and
// destroying the pool in the middle of a running one joins its threads
// without waiting for the server's silence to time out.
TEST(lookup_pool, cancelled_and_destroyed_lookups_deliver_nothing)
{
    dns_sink dns;
    whois_test_server::script silent;
    silent.silent = true;
    whois_test_server root(root_address, silent);
    delivery_sink sink;
    std::atomic<int> started{0};
    const lookup_pool::job counted = [&started](const wxString& address,
                                                const std::atomic<bool>& cancelled) {
        ++started;
        return look_up_hop(address, &cancelled);
    };
    const auto wait_for_started = [&started](int count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (started < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return started >= count;
    };
    const auto began = std::chrono::steady_clock::now();
    {
        lookup_pool pool(2, counted, sink.callback());
        for (int job = 0; job < 4; ++job) pool.submit(1, unnamed_router);
        ASSERT_TRUE(wait_for_started(2));
        pool.cancel_all_but(2);
        pool.submit(2, unnamed_router);
        ASSERT_TRUE(wait_for_started(3));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "a thread waited for the server";
    EXPECT_FALSE(sink.wait_for(1, 1s));
    EXPECT_EQ(started, 3) << "a cancelled job left the queue";
}

}  // namespace
