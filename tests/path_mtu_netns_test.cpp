// pathfinch-cli --mtu through a bed whose link after router 3 carries at
// most 1400 bytes, over both families: the router says so (fragmentation
// needed, packet too big) and, with its messages dropped, larger packets
// vanish without a word. The MTU, the hop and who said so as the bed made
// them, in the JSON and the table, within the search's probe budget; and
// the options it cannot run with refused.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

struct bed_case {
    const char* name;
    bool black_hole;
};

class path_mtu_bed : public testing::TestWithParam<bed_case> {
protected:
    void SetUp() override
    {
        testbed_options options;
        options.routers = 4;
        options.ipv6 = true;
        options.narrow_link = 3;
        options.mtu_black_hole = GetParam().black_hole;
        bed_ = std::make_unique<testbed>(options);
        ASSERT_TRUE(bed_->ok()) << bed_->error();
    }

    command_result trace(const std::string& arguments) const
    {
        return run_command(bed_->in_client() + PF_CLI_PATH + " --no-lookup " + arguments + " 2>&1");
    }

    std::unique_ptr<testbed> bed_;
};

TEST_P(path_mtu_bed, finds_the_narrow_link)
{
    const bool black_hole = GetParam().black_hole;
    const int mtu = std::stoi(bed_->value("narrow_mtu"));
    for (const std::string& destination :
         {bed_->value("destination"), bed_->value("destination6")}) {
        SCOPED_TRACE(destination);
        const command_result r = run_command(bed_->in_client() + PF_CLI_PATH +
                                             " --no-lookup --mtu --format json " + destination);
        ASSERT_EQ(r.status, 0) << r.output;
        const nlohmann::json doc = nlohmann::json::parse(r.output);
        ASSERT_TRUE(doc.contains("path_mtu")) << r.output;
        const nlohmann::json& found = doc["path_mtu"];
        EXPECT_EQ(found["mtu"], mtu);
        EXPECT_EQ(found["hop"], 4);
        EXPECT_EQ(found["black_hole"], black_hole);
        if (black_hole)
            EXPECT_TRUE(found["reported_by"].is_null());
        else
            EXPECT_EQ(found["reported_by"], 3);
        EXPECT_LE(found["probes"].get<int>(), 20);
        // The finding says the same, and the hops are the trace's as ever.
        bool said = false;
        for (const nlohmann::json& f : doc["findings"])
            if (f["kind"] == (black_hole ? "mtu_black_hole" : "path_mtu")) {
                said = true;
                EXPECT_EQ(f["hop"], 4);
            }
        EXPECT_TRUE(said) << r.output;
        EXPECT_EQ(doc["hops"].size(), 6u);
    }
    const command_result table = trace("--mtu " + bed_->value("destination"));
    ASSERT_EQ(table.status, 0) << table.output;
    EXPECT_NE(table.output.find("Path MTU: 1400 bytes"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find(black_hole
                                    ? "Packets over 1400 bytes vanish between hop 3 and hop 4 "
                                      "and nothing says so: a path MTU black hole."
                                    : "Packets over 1400 bytes do not reach hop 4: the router at "
                                      "hop 3 says its next link carries at most 1400."),
              std::string::npos)
        << table.output;
}

INSTANTIATE_TEST_SUITE_P(beds, path_mtu_bed,
                         testing::Values(bed_case{"says_so", false}, bed_case{"black_hole", true}),
                         [](const testing::TestParamInfo<bed_case>& info) {
                             return std::string(info.param.name);
                         });

// Without --mtu the trace sends and shows what it always did; the search
// refuses what it cannot follow, in one message.
TEST(path_mtu_options, refused_with_one_message)
{
    testbed_options options;
    options.routers = 4;
    options.narrow_link = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string cli = bed.in_client() + PF_CLI_PATH + " --no-lookup ";
    const command_result plain = run_command(cli + "--format json " + bed.value("destination"));
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_FALSE(nlohmann::json::parse(plain.output).contains("path_mtu"));
    const struct {
        const char* arguments;
        const char* message;
    } refused[] = {
        {"--mtu --rounds 3 ", "a path MTU search follows a one-shot trace, not one of rounds"},
        {"--mtu --multipath ", "a path MTU search follows one path, not a multipath discovery"},
        {"--mtu --helper ", "a path MTU search needs probes of its own size"},
    };
    for (const auto& r : refused) {
        const command_result got =
            run_command(cli + r.arguments + bed.value("destination") + " 2>&1");
        EXPECT_EQ(got.status, 2) << r.arguments << got.output;
        EXPECT_NE(got.output.find(r.message), std::string::npos) << got.output;
    }
    const command_result several = run_command(cli + "--mtu " + bed.value("destination") + " " +
                                               bed.value("destination") + " 2>&1");
    EXPECT_NE(several.output.find("a path MTU search follows the trace of one destination"),
              std::string::npos)
        << several.output;
}

}  // namespace
