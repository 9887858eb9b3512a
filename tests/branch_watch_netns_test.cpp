// pathfinch-cli --multipath in rounds on the --ecmp bed, whose routers keep
// the kernel's default ICMP rate limit and whose branch router h5b drops
// 30 % of what it forwards: the watch names that branch with branch_loss,
// says nothing of loss at its siblings, and a saved watch opens with the
// same branches; a plain trace of rounds has no branch_loss. In process
// and through the probe helper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testbed.h"
#include "unprivileged_cli.h"

namespace {

constexpr const char* destination = "10.0.9.2";

// `program`: pathfinch-cli itself (as root), or the command that runs it as
// a user without rights, through the probe helper.
command_result run_cli(const testbed& bed, const std::string& arguments,
                       const std::string& program = shell_quote(PF_CLI_PATH))
{
    return run_command(bed.in_client() + "timeout 180 " + program +
                       " --no-lookup --format json " + arguments + " 2>/dev/null");
}

nlohmann::json json_of(const command_result& r)
{
    EXPECT_EQ(r.status, 0) << r.output;
    return nlohmann::json::parse(r.output, nullptr, false);
}

std::vector<nlohmann::json> findings_of(const nlohmann::json& doc, const std::string& kind)
{
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& f : doc["findings"])
        if (f["kind"] == kind) found.push_back(f);
    return found;
}

// The "through" figures of `address` among its hop's "addresses".
nlohmann::json through_of(const nlohmann::json& doc, const std::string& address)
{
    for (const nlohmann::json& hop : doc["hops"])
        for (const nlohmann::json& a : hop.value("addresses", nlohmann::json::array()))
            if (a["address"] == address && a.contains("through")) return a["through"];
    return nullptr;
}

class branch_watch_bed : public ::testing::TestWithParam<bool> {};

TEST_P(branch_watch_bed, the_lossy_branch_is_named_and_its_siblings_are_clean)
{
    const unprivileged_cli nobody;
    ASSERT_TRUE(nobody.ok()) << nobody.error();
    const std::string program = GetParam() ? nobody.command() : shell_quote(PF_CLI_PATH);
    testbed_options options;
    options.ecmp = true;
    options.default_icmp_limit = true;
    options.lossy_branch = "h5b:30";
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string lossy = bed.lossy_branch();
    ASSERT_EQ(lossy, "10.3.2.2");
    const std::vector<std::string> siblings = {"10.3.1.2", "10.3.3.2"};

    const std::string saved = "/tmp/pathfinch-branch-watch-" + std::to_string(getpid()) + ".pftrace";
    const nlohmann::json watched = json_of(run_cli(
        bed, "--multipath --confidence 99.99 --rounds 30 --interval 0.2 --save " + saved + " " +
                 destination,
        program));
    ASSERT_TRUE(watched.is_object());
    EXPECT_TRUE(watched["reached"].get<bool>());
    EXPECT_EQ(watched["rounds"], 30);
    const std::string doc = watched.dump();
    SCOPED_TRACE(doc.substr(0, 1500));

    const nlohmann::json through = through_of(watched, lossy);
    ASSERT_TRUE(through.is_object()) << "the lossy branch has figures of its flows";
    EXPECT_GE(through["lost"].get<long>(), 2);
    for (const std::string& s : siblings) {
        const nlohmann::json t = through_of(watched, s);
        ASSERT_TRUE(t.is_object()) << s;
        EXPECT_EQ(t["lost"], 0) << s;
    }
    const std::vector<nlohmann::json> named = findings_of(watched, "branch_loss");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]["address"], lossy);
    for (const char* kind : {"loss", "branch_loss"})
        for (const nlohmann::json& f : findings_of(watched, kind))
            for (const std::string& s : siblings) EXPECT_NE(f["address"], s) << f.dump();
    EXPECT_TRUE(watched["route_changes"].empty()) << "no flow moved on the unchanged bed";

    // The saved watch opens with the same branches and findings.
    const nlohmann::json opened = json_of(run_cli(bed, "--open " + saved));
    EXPECT_EQ(through_of(opened, lossy), through);
    EXPECT_EQ(opened["findings"], watched["findings"]);
    std::remove(saved.c_str());

    // A trace of rounds without --multipath watches no branches.
    const nlohmann::json plain = json_of(run_cli(bed, "--rounds 10 --interval 0.2 " + std::string(destination)));
    ASSERT_TRUE(plain.is_object());
    EXPECT_TRUE(findings_of(plain, "branch_loss").empty());
    EXPECT_TRUE(through_of(plain, lossy).is_null());
}

INSTANTIATE_TEST_SUITE_P(prober, branch_watch_bed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "through_helper" : "in_process";
                         });

}  // namespace
