// pathfinch-cli through routers that append the interface a probe came in
// on to their errors (kernels with the extension mask set), over both
// families: every hop's interface name, ifIndex and MTU as the bed made
// them, in the JSON and beside the address in the table, in process and
// through the probe helper; and, with the routers told to stop appending
// them, the same hops, Log lines and CSV otherwise.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

class extensions_bed : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testbed_options options;
        options.routers = 4;
        options.ipv6 = true;
        options.icmp_extensions = true;
        bed = new testbed(options);
    }
    static void TearDownTestSuite()
    {
        delete bed;
        bed = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(bed->ok()) << bed->error(); }

    static command_result trace(const std::string& format, const std::string& destination,
                                const std::string& options = "", const char* errors = "/dev/null")
    {
        return run_command(bed->in_client() + PF_CLI_PATH + " " + options + "--format " + format +
                           " " + destination + " 2>" + errors);
    }

    // Every router appends the extensions, or none does.
    static void set_mask(int mask)
    {
        for (const std::string& router : bed->routers())
            ASSERT_EQ(run_command("ip netns exec " + router +
                                  " sysctl -qw net.ipv4.icmp_errors_extension_mask=" +
                                  std::to_string(mask) +
                                  " net.ipv6.icmp.errors_extension_mask=" + std::to_string(mask))
                          .status,
                      0);
    }

    static testbed* bed;
};

testbed* extensions_bed::bed = nullptr;

struct family {
    const char* name;
    std::string destination;
    std::vector<std::string> hops;
    std::string options;
};

// Each family in process and through the probe helper, whose answers cross
// a pipe.
std::vector<family> families(const testbed& bed)
{
    return {{"IPv4", bed.value("destination"), bed.hops(), ""},
            {"IPv6", bed.value("destination6"), bed.hops6(), ""},
            {"IPv4 through the helper", bed.value("destination"), bed.hops(), "--helper "},
            {"IPv6 through the helper", bed.value("destination6"), bed.hops6(), "--helper "}};
}

TEST_F(extensions_bed, every_hop_names_its_incoming_interface)
{
    const std::vector<std::string> names = bed->interfaces();
    const std::vector<std::string> indexes = bed->ifindexes();
    const std::vector<std::string> mtus = bed->mtus();
    ASSERT_EQ(names.size(), 4u);
    ASSERT_EQ(indexes.size(), 4u);
    ASSERT_EQ(mtus.size(), 4u);
    for (const family& f : families(*bed)) {
        SCOPED_TRACE(f.name);
        const command_result json = trace("json", f.destination, f.options);
        ASSERT_EQ(json.status, 0) << json.output;
        const nlohmann::json document = nlohmann::json::parse(json.output);
        const nlohmann::json& hops = document["hops"];
        ASSERT_EQ(hops.size(), 6u) << json.output;  // the local machine, 4 routers, the destination
        for (size_t k = 1; k <= 4; ++k) {
            SCOPED_TRACE("hop " + std::to_string(k));
            const nlohmann::json& hop = hops[k];
            EXPECT_EQ(hop["address"], f.hops[k - 1]);
            ASSERT_TRUE(hop.contains("interface")) << hop.dump();
            const nlohmann::json& in = hop["interface"];
            EXPECT_EQ(in["name"], names[k - 1]);
            EXPECT_EQ(in["ifindex"], std::stoul(indexes[k - 1]));
            EXPECT_EQ(in["mtu"], std::stoul(mtus[k - 1]));
            // The router's side towards the client is the address it answers from.
            EXPECT_EQ(in["address"], f.hops[k - 1]);
            ASSERT_EQ(hop["addresses"].size(), 1u);
            EXPECT_EQ(hop["addresses"][0]["interface"], in);
            EXPECT_FALSE(hop.contains("mpls"));
        }
        EXPECT_FALSE(hops[5].contains("interface")) << "the destination answers for itself";

        const command_result table = trace("table", f.destination, f.options);
        for (size_t k = 1; k <= 4; ++k)
            EXPECT_NE(table.output.find(f.hops[k - 1] + " (" + names[k - 1] + ")"),
                      std::string::npos)
                << table.output;
    }
}

// Times aside, the hops are what they are through routers that say nothing.
nlohmann::json without_times_and_interfaces(nlohmann::json hops)
{
    for (nlohmann::json& hop : hops) {
        hop.erase("rtt_ms");
        hop.erase("interface");
        if (hop.contains("addresses"))
            for (nlohmann::json& router : hop["addresses"]) router.erase("interface");
    }
    return hops;
}

// The Log lines and the CSV, each number written as '#' (times differ from
// run to run), and in sorted order (so do the answers' arrivals).
std::vector<std::string> log_and_csv_shapes(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c >= '0' && c <= '9') {
            if (line.empty() || line.back() != '#') line += '#';
        } else {
            line += c;
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(extensions_bed, the_trace_is_otherwise_unchanged)
{
    for (const family& f : families(*bed)) {
        SCOPED_TRACE(f.name);
        const command_result with = trace("json", f.destination, f.options);
        const command_result with_log = trace("csv", f.destination, "-v " + f.options, "&1");
        set_mask(0);
        const command_result without = trace("json", f.destination, f.options);
        const command_result without_log = trace("csv", f.destination, "-v " + f.options, "&1");
        set_mask(1);
        EXPECT_NE(with_log.output.find("log: TCP Reply TTL : 1 , IP : " + f.hops[0] + " , Time : "),
                  std::string::npos)
            << with_log.output;
        EXPECT_EQ(log_and_csv_shapes(with_log.output), log_and_csv_shapes(without_log.output));
        ASSERT_EQ(with.status, 0);
        ASSERT_EQ(without.status, 0);
        const nlohmann::json plain = nlohmann::json::parse(without.output);
        for (const nlohmann::json& hop : plain["hops"]) {
            EXPECT_FALSE(hop.contains("interface"));
            for (const nlohmann::json& router : hop.value("addresses", nlohmann::json::array()))
                EXPECT_FALSE(router.contains("interface"));
        }
        EXPECT_EQ(without_times_and_interfaces(nlohmann::json::parse(with.output)["hops"]),
                  without_times_and_interfaces(plain["hops"]));
    }
}

}  // namespace
