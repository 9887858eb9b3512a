// pathfinch-cli with several targets against real kernel routers at Linux's
// default ICMP rate limit (a burst of 6, then one a second per peer): three
// addresses of one destination host behind the same two routers. The
// routers are probed about once a second in all, no hop shows loss, and
// the shared hops are marked, also through the probe helper for a user
// without rights; a one-shot trace reaches every target. The helper keeps
// its own bounds on targets and probes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nft_rules.h"
#include "probe_constants.h"
#include "testbed.h"
#include "unprivileged_cli.h"

namespace {

const char* const extra_addresses[] = {"10.0.2.3", "10.0.2.4"};

struct targets_bed {
    testbed bed;
    std::string first;  // the bed's destination

    targets_bed() : bed(options())
    {
        if (!bed.ok()) return;
        first = bed.value("destination");
        const std::string in_destination = "ip netns exec " + bed.value("destination_ns") + " ";
        for (const char* address : extra_addresses)
            run_command(in_destination + "ip addr add " + address + "/24 dev eth0");
        for (const std::string& router : bed.routers())
            run_command("ip netns exec " + router + " sysctl -qw net.ipv4.icmp_ratelimit=1000");
    }

    static testbed_options options()
    {
        testbed_options o;
        o.routers = 2;
        return o;
    }

    // pathfinch-cli (or `program`, a command that starts it) with the
    // first `targets` of the three targets.
    command_result run(const std::string& arguments, int targets = 3,
                       const std::string& program = shell_quote(PF_CLI_PATH)) const
    {
        std::string hosts = first;
        for (int i = 1; i < targets; ++i) hosts += std::string(" ") + extra_addresses[i - 1];
        return run_command(bed.in_client() + "timeout 120 " + program + " --no-lookup " +
                           arguments + " " + hosts + " 2>&1");
    }
};

nlohmann::json json_of(const command_result& r)
{
    const size_t start = r.output.find('{');
    if (start == std::string::npos) return nlohmann::json::object();
    return nlohmann::json::parse(r.output.substr(start), nullptr, false);
}

// Probes that expire at the first router: those it must answer.
const char* const count_expiring =
    "table ip pf_targets {\nchain pre {\ntype filter hook prerouting priority -300;\n"
    "ip saddr 10.0.0.1 ip ttl 1 counter\n}\n}";

long expiring_count(const testbed& bed)
{
    const command_result r =
        run_command("ip netns exec " + bed.routers().at(0) + " nft list table ip pf_targets");
    std::smatch m;
    static const std::regex packets("packets ([0-9]+)");
    return std::regex_search(r.output, m, packets) ? std::stol(m[1]) : -1;
}

// 14 rounds a second apart of `targets` targets: every hop without loss,
// the routers' hops marked shared, and the first router probed about once
// a second in all.
void check_shared_rounds(const targets_bed& t, int targets, const std::string& program)
{
    ASSERT_TRUE(load_rules(t.bed.routers().at(0), count_expiring));
    const command_result r = t.run("--format json --rounds 14", targets, program);
    EXPECT_EQ(r.status, 0) << r.output;
    const nlohmann::json result = json_of(r);
    ASSERT_TRUE(result.contains("traces")) << r.output;
    ASSERT_EQ(result["traces"].size(), static_cast<size_t>(targets));
    for (const nlohmann::json& trace : result["traces"]) {
        SCOPED_TRACE(trace["destination"].dump());
        EXPECT_TRUE(trace["reached"].get<bool>());
        EXPECT_EQ(trace["rounds"], 14);
        ASSERT_EQ(trace["hops"].size(), 4u);  // the local machine, 2 routers, the destination
        for (size_t i = 1; i < trace["hops"].size(); ++i) {
            const nlohmann::json& hop = trace["hops"][i];
            SCOPED_TRACE(hop.dump());
            for (const char* kind : {"tcp", "icmp"})
                EXPECT_EQ(hop[kind]["loss_pct"].get<double>(), 0.0);
            EXPECT_GT(hop["tcp"]["sent"].get<int>() + hop["icmp"]["sent"].get<int>(), 4);
            EXPECT_EQ(hop.value("shared", false), i <= 2);
        }
    }
    // 14 rounds a second apart: the first sends both kinds, the others at
    // most one probe to this router.
    const long expiring = expiring_count(t.bed);
    EXPECT_GE(expiring, 14);
    EXPECT_LE(expiring, 15);
}

TEST(targets_bed, rounds_share_the_routers_without_loss)
{
    targets_bed t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    check_shared_rounds(t, 3, shell_quote(PF_CLI_PATH));
}

// The same through the probe helper, for a user without rights.
TEST(targets_bed, rounds_through_the_helper_as_a_user_without_rights)
{
    targets_bed t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    const unprivileged_cli nobody;
    ASSERT_TRUE(nobody.ok()) << nobody.error();
    check_shared_rounds(t, 2, nobody.command());
}

// The helper's own bounds, whatever its client asks: at most target_limit
// targets, probes only to targets it was given, and no more probes than its
// budget of 5800 a second (a second's worth at once) when 20000 flows are
// asked for at once.
TEST(targets_bed, helper_refuses_targets_and_probes_beyond_its_bounds)
{
    targets_bed t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    std::string requests = "open " + t.first + "\nsend 1 rounds 1.1.0:2:0\n";
    for (int i = 1; i < target_limit; ++i) requests += std::string("add ") + extra_addresses[0] + "\n";
    requests += std::string("add ") + extra_addresses[1] + "\nsend 1 rounds " +
                std::to_string(target_limit - 1) + ".1.0:2:0\nsend 1 rounds " +
                std::to_string(target_limit) + ".1.0:2:0\n";
    for (int i = 0; i < 1000; ++i) {
        requests += "send 2 flows";
        for (int flow = 1; flow <= 20; ++flow) requests += " 0.1." + std::to_string(flow) + ":2:0";
        requests += "\n";
    }
    const std::string path = "/tmp/pathfinch-helper-bounds." + std::to_string(getpid());
    {
        std::ofstream out(path);
        out << requests;
    }
    const auto started = std::chrono::steady_clock::now();
    const command_result r = run_command(t.bed.in_client() + "timeout 60 " +
                                         shell_quote(PF_PROBE_HELPER) + " < " + path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 0);
    std::map<std::string, size_t> lines;
    std::istringstream output(r.output);
    for (std::string line; std::getline(output, line);)
        ++lines[line.rfind("added 1 ", 0) == 0 ? "added 1" : line];
    EXPECT_EQ(lines["added 1"], static_cast<size_t>(target_limit - 1));
    EXPECT_NE(r.output.find("\nadded 1 " + std::to_string(target_limit - 1) + "\n"), std::string::npos);
    EXPECT_EQ(lines["error add: at most " + std::to_string(target_limit) + " targets"], 1u);
    EXPECT_EQ(lines["error send: no such target"], 1u);
    EXPECT_EQ(lines["error send: a group is no TARGET.ROUND.FLOW:TCP:ICMP of probes in range"], 1u);
    const size_t refused = lines["error send: more probes a second than the helper sends"];
    EXPECT_EQ(lines["sent"] + refused, 1001u);
    const double flows_sent = (1000.0 - refused) * 20;
    EXPECT_LE(flows_sent, 5800 * (1 + seconds)) << refused << " lines refused in " << seconds << " s";
}

TEST(targets_bed, one_shot_reaches_every_target_in_its_own_table)
{
    targets_bed t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    // Three bursts at once: 6 probes to each router, Linux's burst.
    const command_result json = t.run("--wait 5 --format json");
    EXPECT_EQ(json.status, 0) << json.output;
    const nlohmann::json result = json_of(json);
    ASSERT_EQ(result["traces"].size(), 3u) << json.output;
    for (const nlohmann::json& trace : result["traces"]) EXPECT_EQ(trace["hops"].size(), 4u);
    // The routers' buckets are empty now: the tables are about layout.
    for (const std::string& router : t.bed.routers())
        run_command("ip netns exec " + router + " sysctl -qw net.ipv4.icmp_ratelimit=0");
    const command_result r = t.run("--wait 5");
    EXPECT_EQ(r.status, 0) << r.output;
    size_t at = 0;
    for (const std::string& address : {t.first, std::string(extra_addresses[0]),
                                       std::string(extra_addresses[1])}) {
        at = r.output.find("destination " + address + " reached", at);
        ASSERT_NE(at, std::string::npos) << r.output;
        ASSERT_NE(r.output.find("\n  3  " + address, at), std::string::npos) << r.output;
    }
}

// Two IPv6 addresses of one destination host behind the same two routers,
// whose ICMPv6 rate limit is the kernel's default: both traced in one
// process, the shared routers marked and without loss; a target of the
// other family is refused with its line.
struct targets_bed6 {
    testbed bed;
    std::string first;  // the bed's IPv6 destination
    const std::string second = "2001:db8:0:2::3";

    targets_bed6() : bed(options())
    {
        if (!bed.ok()) return;
        first = bed.value("destination6");
        run_command("ip netns exec " + bed.value("destination_ns") + " ip addr add " + second +
                    "/64 dev eth0 nodad");
        for (const std::string& router : bed.routers())
            run_command("ip netns exec " + router + " sysctl -qw net.ipv6.icmp.ratelimit=1000");
    }

    static testbed_options options()
    {
        testbed_options o;
        o.routers = 2;
        o.ipv6 = true;
        return o;
    }

    command_result run(const std::string& arguments, const std::string& hosts) const
    {
        return run_command(bed.in_client() + "timeout 120 " + program + " --no-lookup " +
                           arguments + " " + hosts + " 2>&1");
    }

    // pathfinch-cli itself, or as a user without rights through the helper.
    std::string program = shell_quote(PF_CLI_PATH);
};

void check_two_ipv6_targets(const targets_bed6& t)
{
    const command_result r = t.run("--format json --rounds 6", t.first + " " + t.second);
    EXPECT_EQ(r.status, 0) << r.output;
    const nlohmann::json result = json_of(r);
    ASSERT_TRUE(result.contains("traces")) << r.output;
    ASSERT_EQ(result["traces"].size(), 2u);
    const std::vector<std::string> hops6 = t.bed.hops6();
    ASSERT_EQ(hops6.size(), 3u);
    for (const nlohmann::json& trace : result["traces"]) {
        SCOPED_TRACE(trace["destination"].dump());
        EXPECT_TRUE(trace["reached"].get<bool>());
        ASSERT_EQ(trace["hops"].size(), 4u);  // the local machine, 2 routers, the destination
        for (size_t i = 1; i < trace["hops"].size(); ++i) {
            const nlohmann::json& hop = trace["hops"][i];
            SCOPED_TRACE(hop.dump());
            if (i <= 2) {
                EXPECT_EQ(hop["address"], hops6[i - 1]);
            }
            for (const char* kind : {"tcp", "icmp"})
                EXPECT_EQ(hop[kind]["loss_pct"].get<double>(), 0.0);
            EXPECT_EQ(hop.value("shared", false), i <= 2);
        }
    }
    EXPECT_EQ(result["traces"][0]["hops"][3]["address"], t.first);
    EXPECT_EQ(result["traces"][1]["hops"][3]["address"], t.second);

    // One-shot, in the table; then an IPv4 target beside them, refused.
    const command_result table = t.run("--wait 5", t.first + " " + t.second);
    EXPECT_EQ(table.status, 0) << table.output;
    size_t at = 0;
    for (const std::string& address : {t.first, t.second}) {
        at = table.output.find("destination " + address + " reached", at);
        ASSERT_NE(at, std::string::npos) << table.output;
        ASSERT_NE(table.output.find("\n  3  " + address, at), std::string::npos) << table.output;
    }
    const command_result mixed = t.run("--wait 3", t.first + " " + t.bed.value("destination"));
    EXPECT_NE(mixed.output.find("destination " + t.first + " reached"), std::string::npos)
        << mixed.output;
    EXPECT_NE(mixed.output.find("cannot trace " + t.bed.value("destination") +
                                ": it cannot be traced beside the other targets"),
              std::string::npos)
        << mixed.output;
}

TEST(targets_bed6, two_ipv6_targets_in_one_process)
{
    targets_bed6 t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    check_two_ipv6_targets(t);
}

TEST(targets_bed6, two_ipv6_targets_through_the_helper)
{
    targets_bed6 t;
    ASSERT_TRUE(t.bed.ok()) << t.bed.error();
    const unprivileged_cli nobody;
    ASSERT_TRUE(nobody.ok()) << nobody.error();
    t.program = nobody.command();
    check_two_ipv6_targets(t);
}

}  // namespace
