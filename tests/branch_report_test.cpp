// What the outputs show of watched branches: "through" in the JSON
// document's addresses, a row per branch router in the table, the
// statistics CSV's section and a node's details; and nothing of it for a
// trace that watched none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "branch_plan.h"
#include "branch_report.h"
#include "cli_output.h"

namespace {

const wxString destination = "10.0.9.2";
const char* const a = "10.1.1.2";
const char* const b = "10.1.2.2";

// A session whose constructor records a discovery only: one router at hop 1, a and b at hop 2, the
// destination at hop 3. Rounds are added by watch(), so a test can compare the outputs before and
// after it.
class watched_trace : public ::testing::Test {
protected:
    watched_trace() : trace(1, "")
    {
        trace.set_destination(destination);
        // What the discovery found: flow 1 through a, flow 2 through b.
        for (uint16_t flow : {1, 2}) {
            answer(1, "10.0.0.2", flow);
            answer(2, flow == 1 ? a : b, flow);
            answer(3, destination, flow);
        }
    }

    // Feeds a reply through apply_reply, which fills the hop's flows that watch() later plans
    // from. The lookups return empty results, so no location or AS data is needed.
    void answer(int hop, const wxString& address, uint16_t flow)
    {
        hop_record r;
        r.hop = r.ttl = hop;
        r.address = address;
        r.kind = 1;
        r.rtt_ms = 1.5;
        r.tcp_reply = true;
        r.flow = flow;
        bool fresh = false;
        trace.apply_reply(
            r, 0, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    }

    // Ten rounds; flow 1's probe to the destination is lost in four.
    void watch()
    {
        // Copied with the hop number as index, hop 0 included, because the planner and the
        // schedule look hops up by position.
        std::vector<flow_routes> hops;
        for (int hop = 0; hop <= 3; ++hop) hops.push_back(trace.hop(hop).flows);
        const branch_plan plan = plan_branches(hops, destination);
        trace.branches().seed(hops, destination, plan);
        branch_schedule schedule(plan, 1.0);
        for (int round = 1; round <= 10; ++round) {
            // An answer counts only if the schedule sent its probe. At a one-second interval a and
            // b, with one flow each, are probed every round, hence the ten own probes expected
            // below.
            branch_round r = branch_round_of(schedule.round(0, round, hops), plan, 0.0);
            note_branch_answer(r, 1, 2, a, false, 2.0);
            note_branch_answer(r, 2, 2, b, false, 2.0);
            // Rounds 1, 4, 7 and 10 get no answer, so 6 of 10 arrive. TTL 5 is the destination's
            // hop 3 plus two.
            if (round % 3 != 1) note_branch_answer(r, 1, 5, destination, true, 10.0);
            // Alternating 10 and 12 ms gives b an average of 11 and a jitter of 2.
            note_branch_answer(r, 2, 5, destination, true, round % 2 ? 10.0 : 12.0);
            trace.branches().close_round(r);
        }
    }

    trace_session trace;
};

TEST_F(watched_trace, ThroughFiguresInEveryOutput)
{
    // Has to be taken before watch(), since the session keeps its branch figures from then on.
    const std::string before = json_text(trace);
    EXPECT_EQ(before.find("through"), std::string::npos);
    EXPECT_EQ(branch_csv(trace.branches()), "");
    EXPECT_EQ(branch_details_text(trace.branches(), 2), "") << "a discovery alone has no figures";
    // Without figures the cell returns the text it was given.
    EXPECT_EQ(branch_loss_cell(trace.branches(), trace.hop(2).flows, 2, "0.0"), "0.0");

    watch();
    const nlohmann::json doc = nlohmann::json::parse(json_text(trace));
    // No local machine's record: the hops start at 1.
    const nlohmann::json& hop2 = doc["hops"][1];
    ASSERT_EQ(hop2["hop"], 2);
    EXPECT_EQ(hop2["addresses"][0]["address"], a);
    // The average covers the six answered probes only, so the four losses don't pull it below
    // 10.0.
    EXPECT_EQ(hop2["addresses"][0]["through"],
              nlohmann::json::parse(R"({"sent":10,"lost":4,"avg_ms":10.0,"jitter_ms":0.0})"));
    EXPECT_EQ(hop2["addresses"][1]["through"],
              nlohmann::json::parse(R"({"sent":10,"lost":0,"avg_ms":11.0,"jitter_ms":2.0})"));
    EXPECT_FALSE(doc["hops"][0]["addresses"][0].contains("through")) << "a hop of one router";
    // Searched by kind and address, so other findings and their order don't matter.
    bool named = false;
    for (const nlohmann::json& f : doc["findings"])
        named = named || (f["kind"] == "branch_loss" && f["address"] == a);
    EXPECT_TRUE(named) << doc["findings"].dump();

    const std::vector<std::string> table = table_lines(trace, "title", true);
    // Asserted because rows 5 and 6 are read below. The branch rows follow hop 2's own row, which
    // is row 4, and hop 3 comes last.
    ASSERT_EQ(table.size(), 8u) << "title, heading, hops 0 to 3, two branch rows";
    EXPECT_NE(table[5].find("via 10.1.1.2"), std::string::npos) << table[5];
    EXPECT_NE(table[5].find("40.0%  10    10.00  10.00  10.00  0.00"), std::string::npos) << table[5];
    EXPECT_NE(table[6].find("via 10.1.2.2"), std::string::npos) << table[6];
    // The times are average, lowest, highest and jitter.
    EXPECT_NE(table[6].find("0.0%   10    11.00  10.00  12.00  2.00"), std::string::npos) << table[6];
    EXPECT_EQ(table_lines(trace, "title").size(), 6u) << "no rows without the statistics";

    const std::string csv = branch_csv(trace.branches());
    // rfind from position 0 matches only at the start, so this checks that the section opens with
    // an empty line and then its heading.
    EXPECT_EQ(csv.rfind("\r\nHop,Branch Router,Flows,Own Sent,", 0), 0u);
    EXPECT_NE(csv.find("\r\n2,10.1.1.2,1,10,10,0.0,2.000,2.000,2.000,2.000,0.000,0.000,"
                       "10,6,40.0,10.000,10.000,10.000,10.000,0.000,0.000\r\n"),
              std::string::npos)
        << csv;
    // The heading of the moves is written even though no flow changed its router here.
    EXPECT_NE(csv.find("\r\nRound,Time ms,Hop,Flow,From,To\r\n"), std::string::npos);

    const wxString details = branch_details_text(trace.branches(), 2);
    EXPECT_NE(details.find("10.1.1.2 (1 flows) : own 10 sent, 0 lost (0.0 %), avg 2.00 ms, jitter "
                           "0.00 ms; through 10 sent, 4 lost (40.0 %), avg 10.00 ms"),
              wxString::npos)
        << details;
    EXPECT_EQ(branch_details_text(trace.branches(), 1), "");

    // At a split hop the routers' through losses replace the given "5.0", a before b. Hop 1 has
    // one router and keeps it.
    EXPECT_EQ(branch_loss_cell(trace.branches(), trace.hop(2).flows, 2, "5.0"), "40.0 | 0.0");
    EXPECT_EQ(branch_loss_cell(trace.branches(), trace.hop(1).flows, 1, "5.0"), "5.0");
}

}  // namespace
