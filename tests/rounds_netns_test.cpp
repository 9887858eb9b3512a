// pathfinch-cli's rounds against real kernel routers: with Linux's default
// ICMP rate limit the default schedule loses nothing, and a router that
// starts answering from another address mid-run shows in the route change
// timeline at the round after the switch.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c != ' ' && c != '\n') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

nlohmann::json run_rounds(const testbed& bed, const std::string& arguments)
{
    const command_result r = run_command(bed.in_client() + "timeout 120 " +
                                         shell_quote(PF_CLI_PATH) + " --no-lookup --format json " +
                                         arguments + " " + bed.value("destination") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t start = r.output.find('{');
    if (start == std::string::npos) return nlohmann::json::object();
    return nlohmann::json::parse(r.output.substr(start), nullptr, false);
}

TEST(rounds_bed, default_rate_limit_shows_no_loss)
{
    testbed_options options;
    options.routers = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    // The bed turns the limit off; Linux's default is 1000 ms between
    // errors to a peer after a burst of 6.
    for (const std::string& router : words_of(bed.value("routers")))
        run_command("ip netns exec " + router + " sysctl -qw net.ipv4.icmp_ratelimit=1000");
    const nlohmann::json result = run_rounds(bed, "--rounds 20");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["rounds"], 20);
    ASSERT_EQ(result["hops"].size(), 5u);  // the local machine, 3 routers, the destination
    for (size_t i = 1; i < result["hops"].size(); ++i) {
        const nlohmann::json& hop = result["hops"][i];
        SCOPED_TRACE(hop.dump());
        for (const char* kind : {"tcp", "icmp"}) {
            EXPECT_GT(hop[kind]["sent"].get<int>(), 0);
            EXPECT_EQ(hop[kind]["loss_pct"].get<double>(), 0.0);
        }
        // Round 1 sends both kinds, then TCP in even rounds and echo in odd.
        EXPECT_EQ(hop["tcp"]["sent"].get<int>() + hop["icmp"]["sent"].get<int>(), 21);
    }
}

TEST(rounds_bed, route_change_in_the_timeline)
{
    testbed_options options;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string r2 = "ip netns exec " + words_of(bed.value("routers")).at(1) + " ";
    // After 4.5 s (between rounds 5 and 6), hop 2 answers from a new
    // address: its way back to the client leaves from it.
    std::thread change([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        run_command(r2 + "ip addr add 10.0.1.99/24 dev left && " + r2 +
                    "ip route replace 10.0.0.0/24 via 10.0.1.1 dev left src 10.0.1.99");
    });
    const nlohmann::json result = run_rounds(bed, "--rounds 8 --interval 1");
    change.join();
    ASSERT_TRUE(result.is_object());
    ASSERT_EQ(result["route_changes"].size(), 1u) << result.dump(1);
    const nlohmann::json& c = result["route_changes"][0];
    EXPECT_EQ(c["hop"], 2);
    EXPECT_EQ(c["from"], "10.0.1.2");
    EXPECT_EQ(c["to"], "10.0.1.99");
    // Round r leaves (r - 1) s after the first, which leaves within the
    // program's start-up.
    EXPECT_EQ(c["round"], 6) << c.dump();
    EXPECT_GE(c["time_ms"].get<double>(), 5000);
    EXPECT_LT(c["time_ms"].get<double>(), 5500);
    const nlohmann::json& hop2 = result["hops"][2];
    ASSERT_EQ(hop2["addresses"].size(), 2u);
    EXPECT_EQ(hop2["addresses"][0]["answers"].get<int>() + hop2["addresses"][1]["answers"].get<int>(), 9);
}

}  // namespace
