// The lookup thread and the name service calls under it, in a namespace of
// its own: the hosts file names a router address and points the whois
// servers at scripted test servers on loopback addresses, and a DNS sink
// counts every query that misses the hosts file (see
// tests/cmake/enrichment.cmake).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "events.h"
#include "geo_db.h"
#include "geo_fixture_writer.h"
#include "hop_record.h"
#include "liveness.h"
#include "name_lookup.h"
#include "registry_fixtures.h"
#include "reverse_dns.h"
#include "whois_netns_guard.h"
#include "whois_test_server.h"
#include "whois_text.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* root_address = "127.0.0.2";   // whois.iana.org
constexpr const char* ripe_address = "127.0.0.3";   // whois.ripe.net
constexpr const char* named_router = "193.0.6.139"; // core1.transit.test
constexpr const char* unnamed_router = "198.51.100.23";

class wx_environment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
const auto* const wx_setup = testing::AddGlobalTestEnvironment(new wx_environment);
const auto* const guard = testing::AddGlobalTestEnvironment(new whois_netns_guard);

// Stands in for the window: keeps a copy of every record it is sent and
// releases the payload, as the window does.
class record_sink : public wxEvtHandler {
public:
    record_sink() { Connect(hop_result_event, payload_event_handler(record_sink::on_record)); }

    bool wait_for(size_t count, std::chrono::seconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (auto* app = wxAppConsole::GetInstance()) app->ProcessPendingEvents();
            std::this_thread::sleep_for(10ms);
        }
        return records.size() >= count;
    }

    std::vector<hop_record> records;

private:
    void on_record(payload_event& event)
    {
        auto* record = static_cast<hop_record*>(event.GetClientData());
        records.push_back(*record);
        delete record;
    }
};

void start_lookup(record_sink& sink, const std::shared_ptr<liveness_token>& alive,
                  const char* address, int hop, unsigned trace)
{
    auto* lookup = new reverse_dns(&sink, alive);
    lookup->set_address(address, hop, trace);
    ASSERT_EQ(lookup->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(lookup->Run(), wxTHREAD_NO_ERROR);
}

// The thread objects hold the token; when it is the last holder, every
// thread of the test has ended.
void wait_for_threads(const std::shared_ptr<liveness_token>& alive)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (alive.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(alive.use_count(), 1);
}

void expect_lookup_record_shape(const hop_record& record, const char* address, int hop, unsigned trace)
{
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.hop, hop);
    EXPECT_EQ(record.address, address);
    EXPECT_EQ(record.trace, trace);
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
    EXPECT_EQ(dotted_text(address), named_router);
    ASSERT_TRUE(resolve_ipv4("10.0.0.1", address));
    EXPECT_EQ(dotted_text(address), "10.0.0.1");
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

TEST(reverse_dns, private_address_needs_no_network)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    record_sink sink;
    auto alive = std::make_shared<liveness_token>();
    start_lookup(sink, alive, "192.168.1.1", 3, 7);
    ASSERT_TRUE(sink.wait_for(1));
    const hop_record& record = sink.records[0];
    expect_lookup_record_shape(record, "192.168.1.1", 3, 7);
    EXPECT_EQ(record.host_name, "Private Network");
    EXPECT_TRUE(record.whois_text.empty());
    EXPECT_TRUE(record.owner.empty());
    EXPECT_EQ(root.connections(), 0);
    EXPECT_EQ(dns.queries(), 0);
}

TEST(reverse_dns, public_address_gets_name_whois_text_and_owner)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    record_sink sink;
    auto alive = std::make_shared<liveness_token>();
    start_lookup(sink, alive, named_router, 5, 2);
    ASSERT_TRUE(sink.wait_for(1));
    const hop_record& record = sink.records[0];
    expect_lookup_record_shape(record, named_router, 5, 2);
    EXPECT_EQ(record.host_name, "core1.transit.test");
    EXPECT_EQ(record.whois_text, wide_from_network_text(registry_fixture::ripe));
    EXPECT_EQ(record.owner, "EXAMPLE-LAN-NET");
    ASSERT_EQ(ripe.queries().size(), 1u);
    EXPECT_EQ(ripe.queries()[0], std::string(named_router) + "\r\n");
}

// An address without a name keeps its dotted text; the first and last
// addresses of a private range are public for the lookup.
TEST(reverse_dns, unnamed_and_range_bound_addresses_are_looked_up)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::script{});
    record_sink sink;
    auto alive = std::make_shared<liveness_token>();
    const char* addresses[] = {unnamed_router, "192.168.0.0", "10.255.255.255"};
    for (int i = 0; i < 3; ++i) {
        start_lookup(sink, alive, addresses[i], i + 1, 4);
        ASSERT_TRUE(sink.wait_for(i + 1));
        const hop_record& record = sink.records[i];
        expect_lookup_record_shape(record, addresses[i], i + 1, 4);
        EXPECT_EQ(record.host_name, addresses[i]);
        EXPECT_EQ(record.whois_text, "No whois data");
        EXPECT_TRUE(record.owner.empty());
        EXPECT_EQ(root.queries().back(), std::string(addresses[i]) + "\r\n");
    }
    EXPECT_EQ(root.connections(), 3);
}

TEST(reverse_dns, many_threads_each_post_their_own_record)
{
    dns_sink dns;
    whois_test_server root(root_address, whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    record_sink sink;
    auto alive = std::make_shared<liveness_token>();
    constexpr int threads = 12;
    for (int hop = 1; hop <= threads; ++hop)
        start_lookup(sink, alive, hop % 2 ? named_router : "10.0.0.9", hop, 1);
    ASSERT_TRUE(sink.wait_for(threads, 30s));
    std::vector<int> seen(threads + 1, 0);
    for (const auto& record : sink.records) {
        ASSERT_GE(record.hop, 1);
        ASSERT_LE(record.hop, threads);
        ++seen[record.hop];
        EXPECT_EQ(record.owner, record.hop % 2 ? "EXAMPLE-LAN-NET" : "");
    }
    for (int hop = 1; hop <= threads; ++hop) EXPECT_EQ(seen[hop], 1) << hop;
    wait_for_threads(alive);
}

TEST(reverse_dns, nothing_is_posted_once_the_window_is_gone)
{
    dns_sink dns;
    whois_test_server::script slow = whois_test_server::answer(registry_fixture::iana);
    slow.delay = 300ms;
    whois_test_server root(root_address, slow);
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    record_sink sink;
    auto alive = std::make_shared<liveness_token>();
    start_lookup(sink, alive, named_router, 6, 3);
    alive->end();
    wait_for_threads(alive);
    EXPECT_EQ(root.connections(), 1);
    EXPECT_FALSE(sink.wait_for(1, 1s));
}

}  // namespace
