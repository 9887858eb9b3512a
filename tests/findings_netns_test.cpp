// Findings of pathfinch-cli against real kernel routers: a router that
// filters the port, a closed port, and a router that drops most of its own
// time-exceeded messages while it forwards everything.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nft_rules.h"
#include "testbed.h"

namespace {

struct cli_run {
    int status = -1;
    nlohmann::json json;
    std::string output;
};

cli_run trace_json(const testbed& bed, const std::string& arguments)
{
    cli_run run;
    const command_result r =
        run_command(bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                    " --no-lookup --format json " + arguments + " " + bed.value("destination") +
                    " 2>/dev/null");
    run.status = r.status;
    run.output = r.output;
    run.json = nlohmann::json::parse(r.output, nullptr, false);
    if (!run.json.is_object()) run.json = nlohmann::json::object();
    return run;
}

// "kind hop address" of every finding, one per line.
std::string kinds_of(const nlohmann::json& result)
{
    std::string out;
    for (const nlohmann::json& f : result.value("findings", nlohmann::json::array()))
        out += f["kind"].get<std::string>() + " " + std::to_string(f["hop"].get<int>()) + " " +
               f["address"].get<std::string>() + "\n";
    return out;
}

TEST(findings_bed, router_filtering_the_port)
{
    testbed_options options;
    options.routers = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    // Router 2 answers the probes whose TTL ends there (the kernel sends
    // time exceeded before the forward hook) and drops TCP to port 80 that
    // it would forward.
    ASSERT_TRUE(load_rules(bed.routers().at(1),
                           "table ip filter_port {\nchain forward {\n"
                           "type filter hook forward priority 0;\ntcp dport 80 drop\n}\n}"));
    const cli_run run = trace_json(bed, "--wait 3");
    EXPECT_EQ(run.status, 1) << run.output;
    const std::vector<std::string> hops = bed.hops();
    EXPECT_EQ(kinds_of(run.json), "tcp_blocked 2 " + hops.at(1) + "\n") << run.output;
    EXPECT_EQ(run.json["findings"][0]["text"],
              "TCP answers stop after hop 2 (" + hops.at(1) +
                  ") while echo answers go on to hop 4: the port is filtered between hop 2 and "
                  "hop 3.");
}

TEST(findings_bed, closed_port)
{
    testbed_options options;
    options.routers = 2;
    options.port_open = false;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const cli_run run = trace_json(bed, "");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string destination = bed.value("destination");
    EXPECT_EQ(kinds_of(run.json), "port_closed 3 " + destination + "\n") << run.output;

    // The table has the same words under it.
    const command_result table =
        run_command(bed.in_client() + "timeout 60 " + shell_quote(PF_CLI_PATH) +
                    " --no-lookup " + destination + " 2>/dev/null");
    EXPECT_EQ(table.status, 0) << table.output;
    const std::string under = "\n\nThe destination " + destination +
                              " answered at hop 3 with a reset: the host is up, but the port "
                              "is closed.\n";
    ASSERT_GE(table.output.size(), under.size());
    EXPECT_EQ(table.output.substr(table.output.size() - under.size()), under) << table.output;
}

TEST(findings_bed, router_limiting_its_answers_is_not_path_loss)
{
    testbed_options options;
    options.routers = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    // Router 2 drops 6 in 10 of the time-exceeded messages it sends itself;
    // what it forwards, other routers' answers too, passes untouched.
    ASSERT_TRUE(load_rules(bed.routers().at(1),
                           "table ip drop_answers {\nchain output {\n"
                           "type filter hook output priority 0;\n"
                           "icmp type time-exceeded numgen random mod 10 < 6 drop\n}\n}"));
    const cli_run run = trace_json(bed, "--rounds 10 --interval 0.5");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.json["rounds"], 10);
    const std::vector<std::string> hops = bed.hops();
    // Nothing about loss behind hop 2, where every probe was answered.
    EXPECT_EQ(kinds_of(run.json), "router_limits_answers 2 " + hops.at(1) + "\nport_open 4 " +
                                      hops.at(3) + "\n")
        << run.output;
}

}  // namespace
