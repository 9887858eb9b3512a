// pathfinch-cli with a list of targets in rounds, in a bed of two routers
// at Linux's default ICMP rate limit in front of a host that answers on
// eight addresses: a duplicate (by address and by name), this machine's own
// address and an address of the other family are each told once, on one
// line, without the engine's log, and the rest are traced (a repeated one
// counts as the one it repeats in the exit status); a target or hop
// no round has probed yet says so in the JSON and has no finding; the exit
// status says whether every destination answered.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(target_list_bed, bad_targets_are_told_once_and_the_rest_traced)
{
    testbed_options options;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    std::vector<std::string> addresses;
    for (int i = 2; i <= 9; ++i)
        addresses.push_back("10.0.2." + std::to_string(i));
    for (size_t i = 1; i < addresses.size(); ++i)
        run_command("ip netns exec " + bed.value("destination_ns") + " ip addr add " +
                    addresses[i] + "/24 dev eth0");
    const std::string errors = "/tmp/pf-target-list-" + bed.value("name") + ".err";
    const std::string run = bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                            " --no-lookup --rounds 3 --interval 1 --format json -4 ";

    std::string hosts;
    for (const std::string& a : addresses)
        hosts += a + " ";
    const command_result bad =
        run_command(run + hosts + addresses[0] + " " + bed.value("destination_name") + " " +
                    bed.value("client_address") + " ::1 2>" + errors);
    const std::string told = read_file(errors);
    std::remove(errors.c_str());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(told, "pathfinch-cli: 10.0.2.2 is traced already as another target\n"
                    "pathfinch-cli: " +
                        bed.value("destination_name") +
                        " (10.0.2.2) is traced already as another target\n"
                        "pathfinch-cli: cannot trace 10.0.0.1: it is this machine\n"
                        "pathfinch-cli: ::1 is an IPv6 address, and -4 traces IPv4 only\n");
    const nlohmann::json traced = nlohmann::json::parse(bad.output, nullptr, false);
    ASSERT_TRUE(traced.is_object()) << bad.output;
    ASSERT_EQ(traced["traces"].size(), addresses.size()) << bad.output;

    // The same targets without the bad ones: whatever the rounds reached.
    const command_result good = run_command(run + hosts + "2>/dev/null");
    const nlohmann::json result = nlohmann::json::parse(good.output, nullptr, false);
    ASSERT_TRUE(result.is_object()) << good.output;
    ASSERT_EQ(result["traces"].size(), addresses.size());
    bool all_reached = true;
    for (const nlohmann::json& trace : result["traces"]) {
        SCOPED_TRACE(trace["destination"].get<std::string>());
        all_reached = all_reached && trace["reached"].get<bool>();
        if (!trace.value("probed", true)) {
            EXPECT_FALSE(trace["reached"].get<bool>());
            EXPECT_TRUE(trace["findings"].empty()) << trace["findings"];
            for (const nlohmann::json& hop : trace["hops"])
                EXPECT_EQ(hop["hop"], 0) << hop;
            continue;
        }
        // A hop not probed yet sits below one that answered, and no
        // finding says nothing answered from there on.
        for (const nlohmann::json& hop : trace["hops"]) {
            if (hop.value("probed", true))
                continue;
            for (const nlohmann::json& f : trace["findings"])
                EXPECT_NE(f["kind"], "no_answer_beyond") << f;
        }
    }
    EXPECT_EQ(good.status, all_reached ? 0 : 1) << good.output;

    // A repeated target alone is told, and counts as the one it repeats.
    const command_result repeated =
        run_command(run + addresses[0] + " " + addresses[0] + " 2>" + errors);
    EXPECT_EQ(read_file(errors), "pathfinch-cli: 10.0.2.2 is traced already as another target\n");
    std::remove(errors.c_str());
    const nlohmann::json once = nlohmann::json::parse(repeated.output, nullptr, false);
    ASSERT_TRUE(once.is_object()) << repeated.output;
    ASSERT_EQ(once["traces"].size(), 1u);
    EXPECT_EQ(repeated.status, once["traces"][0]["reached"].get<bool>() ? 0 : 1);
}

// Fifty addresses of one host behind four routers at the kernel's default
// ICMP rate limit, in three rounds a second apart: every target's
// destination answers in every round, and the routers it shares with the
// others are known from the second round on, without loss.
TEST(target_list_bed, every_target_is_measured_from_the_first_round)
{
    testbed_options options;
    options.routers = 4;
    options.default_icmp_limit = true;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string first = bed.value("destination");
    const std::string prefix = first.substr(0, first.rfind('.') + 1);
    std::string hosts = first;
    std::string add;
    for (int i = 3; i < 52; ++i) {
        hosts += " " + prefix + std::to_string(i);
        add += "ip addr add " + prefix + std::to_string(i) + "/24 dev eth0; ";
    }
    run_command("ip netns exec " + bed.value("destination_ns") + " sh -c '" + add + "'");
    const command_result r =
        run_command(bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                    " --no-lookup --rounds 3 --interval 1 --format json " + hosts + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    const nlohmann::json result = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.output;
    ASSERT_EQ(result["traces"].size(), 50u);
    for (const nlohmann::json& trace : result["traces"]) {
        SCOPED_TRACE(trace["destination"].get<std::string>());
        EXPECT_TRUE(trace["reached"].get<bool>());
        for (const nlohmann::json& f : trace["findings"]) EXPECT_EQ(f["kind"], "port_open") << f;
        // The local machine, the four routers and the destination; the
        // second round sends TCP probes, the third echo probes.
        ASSERT_EQ(trace["hops"].size(), 6u) << trace["hops"];
        for (size_t i = 1; i < trace["hops"].size(); ++i) {
            const nlohmann::json& hop = trace["hops"][i];
            SCOPED_TRACE(hop.dump());
            EXPECT_TRUE(hop.value("probed", true));
            // Round 1 sends both kinds, round 2 TCP, round 3 echo.
            const int rounds_of_a_kind = i + 1 == trace["hops"].size() ? 2 : 1;
            for (const char* kind : {"tcp", "icmp"}) {
                EXPECT_GE(hop[kind]["received"].get<int>(), rounds_of_a_kind);
                EXPECT_EQ(hop[kind]["loss_pct"].get<double>(), 0.0);
            }
        }
    }
}

}  // namespace
