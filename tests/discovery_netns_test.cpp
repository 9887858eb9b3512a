// pathfinch-cli --multipath in the --ecmp bed, over IPv4 and IPv6: every
// branch of both diamonds found, against the bed's own account of which
// addresses answer at each hop, with links that join each router to the
// hop before and after it; on routers without a rate limit and on routers
// that keep Linux's default ICMP rate limit, and through the probe helper
// for a user without rights.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testbed.h"
#include "unprivileged_cli.h"

namespace {

// "a|b" -> {a, b}
std::set<std::string> branches(const std::string& text)
{
    std::set<std::string> found;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '|')) found.insert(part);
    return found;
}

// The routers a discovery's JSON names at each hop are the bed's, and
// every router has its links to the hops beside it.
void check_branches(const nlohmann::json& doc, const std::vector<std::string>& truth,
                    const std::string& output)
{
    std::vector<std::set<std::string>> found(truth.size());
    for (const nlohmann::json& hop : doc["hops"]) {
        const int at = hop["hop"];
        if (at < 1) continue;
        ASSERT_LE(at, static_cast<int>(truth.size())) << hop.dump() << "\nin\n" << output;
        for (const nlohmann::json& a : hop["addresses"])
            found[static_cast<size_t>(at - 1)].insert(a["address"].get<std::string>());
    }
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_EQ(found[i], branches(truth[i])) << "hop " << i + 1;

    // Every router past hop 1 has a link in, every router before the
    // destination a link out, each between routers of neighbouring hops.
    std::set<std::string> linked_in, linked_out;
    for (const nlohmann::json& link : doc["links"]) {
        const int hop = link["hop"];
        ASSERT_TRUE(hop >= 1 && hop < static_cast<int>(truth.size())) << link.dump();
        EXPECT_EQ(branches(truth[static_cast<size_t>(hop - 1)]).count(link["from"]), 1u) << link.dump();
        EXPECT_EQ(branches(truth[static_cast<size_t>(hop)]).count(link["to"]), 1u) << link.dump();
        EXPECT_GT(link["flows"].get<int>(), 0);
        linked_out.insert(link["from"]);
        linked_in.insert(link["to"]);
    }
    // A finding per split hop, naming its routers; none elsewhere.
    std::map<int, std::set<std::string>> splits;
    for (const nlohmann::json& f : doc["findings"])
        if (f["kind"] == "multipath")
            for (const nlohmann::json& router : f["routers"])
                splits[f["hop"].get<int>()].insert(router.get<std::string>());
    std::map<int, std::set<std::string>> expected_splits;
    for (size_t i = 0; i < truth.size(); ++i)
        if (branches(truth[i]).size() > 1) expected_splits[static_cast<int>(i) + 1] = branches(truth[i]);
    EXPECT_EQ(splits, expected_splits) << doc["findings"].dump();

    for (size_t i = 0; i < truth.size(); ++i)
        for (const std::string& router : branches(truth[i])) {
            if (i > 0) {
                EXPECT_EQ(linked_in.count(router), 1u) << router;
            }
            if (i + 1 < truth.size()) {
                EXPECT_EQ(linked_out.count(router), 1u) << router;
            }
        }
}

// A discovery towards the bed's destination (over IPv6 its IPv6 one),
// checked against the bed's truth for that family; through_helper runs
// pathfinch-cli as a user without rights, through the probe helper.
void check_discovery(bool ipv6, bool default_icmp_limit, bool through_helper = false)
{
    testbed_options options;
    options.ecmp = true;
    options.ipv6 = ipv6;
    options.default_icmp_limit = default_icmp_limit;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const unprivileged_cli nobody;
    ASSERT_TRUE(nobody.ok()) << nobody.error();
    const std::string program = through_helper ? nobody.command() : shell_quote(PF_CLI_PATH);
    const std::vector<std::string> truth = ipv6 ? bed.hops6() : bed.hops();
    ASSERT_EQ(truth.size(), 7u) << bed.value(ipv6 ? "hops6" : "hops");

    // The routers' flow hash has a seed of its own on every boot, so a
    // stopping rule that misses a branch misses it on every run of that
    // boot: at 95 % about one boot in 40 would miss one of the 3-way
    // diamond. The test asks for 99.99 %.
    const command_result r =
        run_command(bed.in_client() + "timeout 120 " + program +
                    " --no-lookup --multipath --confidence 99.99 --format json " +
                    bed.value(ipv6 ? "destination6" : "destination") + " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.output;
    EXPECT_TRUE(doc["reached"].get<bool>());
    EXPECT_GT(doc["probes_sent"].get<int>(), 0);

    check_branches(doc, truth, r.output);
}

class discovery_bed : public ::testing::TestWithParam<bool> {};

TEST_P(discovery_bed, finds_every_branch_of_both_diamonds) { check_discovery(false, GetParam()); }

INSTANTIATE_TEST_SUITE_P(icmp_limit, discovery_bed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "default_limit" : "no_limit";
                         });

TEST(discovery_through_helper, no_limit) { check_discovery(false, false, true); }

TEST(discovery_through_helper, no_limit_ipv6) { check_discovery(true, false, true); }

// Over IPv6 the first diamond's router hashes addresses and flow label only
// (the second one ports): only flows that differ in their labels find both
// of its branches.
class discovery_bed6 : public ::testing::TestWithParam<bool> {};

TEST_P(discovery_bed6, finds_every_branch_of_both_diamonds) { check_discovery(true, GetParam()); }

INSTANTIATE_TEST_SUITE_P(icmp_limit, discovery_bed6, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "default_limit" : "no_limit";
                         });

// Two HOSTs: each is discovered, its own entry with every branch on its
// way; the second destination answers from its own address.
TEST(discovery_of_two_hosts, finds_the_branches_of_both)
{
    testbed_options options;
    options.ecmp = true;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> truth = bed.hops();
    ASSERT_EQ(truth.size(), 7u) << bed.value("hops");
    const std::string second = bed.destinations().at(0);
    const command_result r =
        run_command(bed.in_client() + "timeout 240 " + shell_quote(PF_CLI_PATH) +
                    " --no-lookup --multipath --confidence 99.99 --format json " +
                    bed.value("destination") + " " + second + " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_TRUE(doc.is_object() && doc["traces"].is_array() && doc["traces"].size() == 2) << r.output;
    std::vector<std::string> second_truth = truth;
    second_truth.back() = second;
    check_branches(doc["traces"][0], truth, r.output);
    check_branches(doc["traces"][1], second_truth, r.output);
    EXPECT_TRUE(doc["traces"][0]["reached"].get<bool>());
    EXPECT_TRUE(doc["traces"][1]["reached"].get<bool>());
}

}  // namespace
