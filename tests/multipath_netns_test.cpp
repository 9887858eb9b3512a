// pathfinch-cli in the --ecmp bed, whose routers balance per flow: to a
// destination for which the TCP and the echo probes take different
// branches, the one-shot trace shows both routers at the split hop, and
// repeated rounds on the unchanged path report no route change, also when
// the routers keep their default ICMP rate limit and lose answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

// The branch the kernel of a balancing router picks for a flow from the
// client: the gateway of its route.
std::string branch_of(const std::string& router, const std::string& destination,
                      const std::string& flow)
{
    const command_result r = run_command("ip -n " + router + " route get " + destination +
                                         " from 10.0.0.1 iif left ipproto " + flow + " 2>&1");
    const size_t via = r.output.find(" via ");
    if (via == std::string::npos) return "";
    return words(r.output.substr(via + 5)).at(0);
}

// A branch's gateway is the address its router answers from.
struct split {
    std::string destination;
    std::string tcp;  // hop 3's router for the TCP probes
    std::string echo;
};

split find_split(const testbed& bed)
{
    const std::string balancer = bed.balancers().at(0);
    for (const std::string& destination : bed.destinations()) {
        const std::string tcp = branch_of(balancer, destination, "tcp sport 40000 dport 80");
        const std::string echo = branch_of(balancer, destination, "icmp");
        if (!tcp.empty() && !echo.empty() && tcp != echo) return {destination, tcp, echo};
    }
    return {};
}

command_result run_cli(const testbed& bed, const std::string& arguments)
{
    return run_command(bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                       " --no-lookup " + arguments + " 2>/dev/null");
}

nlohmann::json run_json(const testbed& bed, const std::string& arguments)
{
    const command_result r = run_cli(bed, "--format json " + arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    return nlohmann::json::parse(r.output, nullptr, false);
}

const nlohmann::json& hop_of(const nlohmann::json& doc, int hop)
{
    static const nlohmann::json none = nlohmann::json::object();
    for (const nlohmann::json& entry : doc["hops"])
        if (entry["hop"] == hop) return entry;
    return none;
}

std::vector<std::string> addresses_of(const nlohmann::json& hop)
{
    std::vector<std::string> found;
    for (const nlohmann::json& a : hop["addresses"]) found.push_back(a["address"]);
    return found;
}

class multipath_bed : public ::testing::TestWithParam<bool> {};

TEST_P(multipath_bed, split_hop_shows_both_routers_and_no_route_change)
{
    testbed_options options;
    options.ecmp = true;
    options.default_icmp_limit = GetParam();
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const split s = find_split(bed);
    ASSERT_FALSE(s.destination.empty()) << "no destination whose probe kinds split";
    SCOPED_TRACE(s.destination + ": TCP by " + s.tcp + ", echo by " + s.echo);

    const nlohmann::json once = run_json(bed, s.destination);
    ASSERT_TRUE(once.is_object());
    EXPECT_TRUE(once["reached"].get<bool>());
    const nlohmann::json& hop3 = hop_of(once, 3);
    EXPECT_EQ(hop3["tcp"]["address"], s.tcp) << hop3.dump();
    EXPECT_EQ(hop3["icmp"]["address"], s.echo) << hop3.dump();
    std::vector<std::string> routers = addresses_of(hop3);
    std::sort(routers.begin(), routers.end());
    EXPECT_EQ(routers, (std::vector<std::string>{std::min(s.tcp, s.echo), std::max(s.tcp, s.echo)}));
    // The join router behind the diamond answers both kinds alone.
    const nlohmann::json& hop4 = hop_of(once, 4);
    EXPECT_EQ(addresses_of(hop4), std::vector<std::string>{"10.2.1.2"}) << hop4.dump();
    EXPECT_EQ(hop4["tcp"]["address"], "10.2.1.2");
    EXPECT_EQ(hop4["icmp"]["address"], "10.2.1.2");

    const command_result table = run_cli(bed, s.destination);
    EXPECT_NE(table.output.find("  3  " + s.tcp + " (tcp) | " + s.echo + " (icmp)  "),
              std::string::npos)
        << table.output;

    const nlohmann::json rounds = run_json(bed, "--rounds 10 --interval 0.2 " + s.destination);
    ASSERT_TRUE(rounds.is_object());
    EXPECT_EQ(rounds["rounds"], 10);
    EXPECT_EQ(rounds["route_changes"].size(), 0u) << rounds["route_changes"].dump();
    EXPECT_EQ(addresses_of(hop_of(rounds, 3)).size(), 2u);
    EXPECT_EQ(hop_of(rounds, 3)["tcp"]["address"], s.tcp);
    EXPECT_EQ(hop_of(rounds, 3)["icmp"]["address"], s.echo);
}

INSTANTIATE_TEST_SUITE_P(icmp_limit, multipath_bed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "default_limit" : "no_limit";
                         });

}  // namespace
