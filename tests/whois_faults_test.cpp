// Whole whois lookups (root server, referral, owner) against registry
// servers that misbehave: one that sends 10 MB, one that closes in the
// middle of a line, one that sends part of its answer and then falls
// silent. Each lookup ends in bounded time with what it received. Runs in
// a namespace of its own whose hosts file points the root server's and the
// RIPE server's names at loopback addresses (tests/cmake/reliability.cmake).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "owner.h"
#include "whois_netns_guard.h"
#include "whois_socket.h"
#include "whois_test_server.h"
#include "whois_text.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using script = whois_test_server::script;
const auto* const guard = testing::AddGlobalTestEnvironment(new whois_netns_guard);

constexpr const char* root_address = "127.0.0.2";  // whois.iana.org
constexpr const char* ripe_address = "127.0.0.3";  // whois.ripe.net
constexpr const char* query_address = "193.0.6.139";
const std::string root_answer = "% IANA WHOIS server\r\n\r\nrefer:        whois.ripe.net\r\n";
const std::string ripe_head = "% This is the RIPE Database query service.\r\n"
                              "% See https://apps.db.ripe.net/docs/ for the terms.\r\n"
                              "inetnum:        193.0.0.0 - 193.0.7.255\r\n";

struct lookup {
    std::string text;
    wxString owner;
    double seconds = 0;
};

bool wait_until_finished(const whois_test_server& server)
{
    const auto deadline = steady::now() + 10s;
    while (server.finished() < server.connections() || server.connections() == 0) {
        if (steady::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

lookup look_up()
{
    lookup result;
    const auto start = steady::now();
    whois_query(query_address, result.text);
    result.owner = lookup_owner(wide_from_network_text(result.text));
    result.seconds = std::chrono::duration<double>(steady::now() - start).count();
    std::printf("\nlookup took %.3f s, kept %zu bytes\n", result.seconds, result.text.size());
    return result;
}

}  // namespace

TEST(whois_faults, ten_megabytes_are_cut_and_the_connection_left)
{
    std::string flood = ripe_head + "netname:        BIG-NET\r\n";
    while (flood.size() < 10 * 1000 * 1000)
        flood += "remarks:        more of the same, line after line\r\n";
    whois_test_server root(root_address, whois_test_server::answer(root_answer));
    whois_test_server ripe(ripe_address, whois_test_server::answer(flood));
    const lookup result = look_up();
    EXPECT_EQ(result.text, flood.substr(0, 64 * 1024));
    EXPECT_EQ(result.owner, "BIG-NET");
    EXPECT_LT(result.seconds, 15.0);
    ASSERT_TRUE(wait_until_finished(ripe));
    EXPECT_LT(ripe.bytes_sent(), flood.size()) << "the client read the whole flood";
}

TEST(whois_faults, close_in_the_middle_of_a_line_keeps_the_part)
{
    whois_test_server root(root_address, whois_test_server::answer(root_answer));
    script cut;
    cut.chunks = {ripe_head, "netname:        PARTIAL-NE"};
    cut.pause = 50ms;
    whois_test_server ripe(ripe_address, cut);
    const lookup result = look_up();
    EXPECT_EQ(result.text, ripe_head + "netname:        PARTIAL-NE");
    EXPECT_EQ(result.owner, "PARTIAL-NE");
}

// Takes the 15 s of the limit.
TEST(whois_faults, silence_after_part_of_the_answer_keeps_the_part)
{
    whois_test_server root(root_address, whois_test_server::answer(root_answer));
    script stalled;
    stalled.chunks = {ripe_head, "netname:        SLOW-NET\r\nremarks:        and then noth"};
    stalled.silent = true;
    whois_test_server ripe(ripe_address, stalled);
    const lookup result = look_up();
    EXPECT_EQ(result.owner, "SLOW-NET");
    EXPECT_EQ(result.text.rfind("remarks:        and then noth"),
              result.text.size() - std::string("remarks:        and then noth").size());
    EXPECT_GE(result.seconds, 15.0);
    EXPECT_LT(result.seconds, 45.0);
}
