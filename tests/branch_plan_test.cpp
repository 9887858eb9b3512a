// The flows a watch keeps and the probes of its rounds, on small tables of
// which router each flow reached at each hop, against a simulated Linux
// router's ICMP limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "branch_plan.h"
#include "router_rate_limit.h"

namespace {

// hops[h]: "router:flow,flow ..." for each router; "D" is the destination.
std::vector<flow_routes> hops_of(const std::vector<std::vector<std::pair<const char*, std::vector<int>>>>& table)
{
    std::vector<flow_routes> hops(table.size() + 1);
    for (size_t h = 0; h < table.size(); ++h)
        for (const auto& [router, flows] : table[h])
            for (int f : flows) hops[h + 1].note({probe_kind::tcp, static_cast<uint16_t>(f)}, router, 1);
    return hops;
}

// The bed's path: a 2-way diamond at hop 2, a 3-way one at hop 4, every
// flow answered at every hop.
std::vector<flow_routes> two_diamonds()
{
    return hops_of({{{"j1", {1, 2, 3, 4, 5, 6}}},
                    {{"a", {1, 3, 5}}, {"b", {2, 4, 6}}},
                    {{"j2", {1, 2, 3, 4, 5, 6}}},
                    {{"c", {1, 4}}, {"d", {2, 5}}, {"e", {3, 6}}},
                    {{"D", {1, 2, 3, 4, 5, 6}}}});
}

std::string flows_text(const branch_plan& plan)
{
    std::string text;
    for (const watched_flow& f : plan.flows)
        text += std::to_string(f.flow) + "@" + std::to_string(f.end_ttl) + " ";
    return text;
}

std::string hops_text(const std::vector<int>& hops)
{
    std::string text;
    for (int h : hops) text += std::to_string(h) + " ";
    return text;
}

struct plan_case {
    const char* name;
    std::vector<flow_routes> hops;
    size_t limit;
    const char* flows;
    const char* split;
    const char* shared;
    int uncovered;
};

TEST(BranchPlan, FewestFlowsThatPassEveryRouterAndLink)
{
    const plan_case cases[] = {
        {"two diamonds: three flows pass all five branches and their links", two_diamonds(),
         watch_flow_limit, "1@7 2@7 3@7 ", "2 4 ", "1 3 ", 0},
        {"a path of one router per hop is watched by one flow",
         hops_of({{{"j1", {1, 2}}}, {{"j2", {1, 2}}}, {{"D", {1, 2}}}}), watch_flow_limit, "1@5 ",
         "", "1 2 ", 0},
        {"links across two splits in a row: each pairing needs its flow",
         hops_of({{{"a", {1, 2, 3, 4}}, {"b", {5, 6}}},
                  {{"c", {1, 2, 5}}, {"d", {3, 4, 6}}},
                  {{"D", {1, 2, 3, 4, 5, 6}}}}),
         watch_flow_limit, "1@5 6@5 3@5 5@5 ", "1 2 ", "", 0},
        {"a flow answered at one hop only passes its router, no link",
         hops_of({{{"j1", {1}}}, {{"a", {1}}, {"b", {7}}}, {{"D", {1}}}}), watch_flow_limit,
         "1@5 7@5 ", "2 ", "1 ", 0},
        {"more branches than flows allowed: what is left over is counted",
         hops_of({{{"j1", {1, 2, 3}}}, {{"a", {1}}, {"b", {2}}, {"c", {3}}}, {{"D", {1, 2, 3}}}}),
         2, "1@5 2@5 ", "2 ", "1 ", 3},
        {"the destination never answered: flows go to their branch hops only",
         hops_of({{{"j1", {1, 2}}}, {{"a", {1}}, {"b", {2}}}}), watch_flow_limit, "1@0 2@0 ",
         "2 ", "1 ", 0},
        {"a shorter branch meets the destination early: no split there",
         hops_of({{{"a", {1}}, {"b", {2}}}, {{"D", {1}}, {"c", {2}}}, {{"D", {2}}}}),
         watch_flow_limit, "1@4 2@5 ", "1 ", "", 0},
        {"nothing answered", hops_of({}), watch_flow_limit, "", "", "", 0},
    };
    for (const plan_case& c : cases) {
        const branch_plan plan = plan_branches(c.hops, "D", c.limit);
        EXPECT_EQ(flows_text(plan), c.flows) << c.name;
        EXPECT_EQ(hops_text(plan.split_hops), c.split) << c.name;
        EXPECT_EQ(hops_text(plan.shared_hops), c.shared) << c.name;
        EXPECT_EQ(plan.uncovered, c.uncovered) << c.name;
    }
}

// The router a probe of the plan's path expires at, as the table says.
wxString router_at(const std::vector<flow_routes>& hops, const probe_id& p)
{
    return hops[p.ttl].router_of({probe_kind::tcp, p.flow});
}

TEST(BranchSchedule, RoundsStayWithinEveryRoutersLimitAndReachEveryBranch)
{
    const std::vector<flow_routes> hops = two_diamonds();
    const branch_plan plan = plan_branches(hops, "D");
    for (const double interval : {0.1, 0.5, 1.0, 2.0, 5.0}) {
        branch_schedule schedule(plan, interval);
        // The discovery may have spent every router's burst just before.
        std::map<wxString, rate_limit> routers;
        std::map<std::pair<int, int>, int> sent;  // (flow, ttl) -> rounds that probed it
        const int rounds = 60;
        for (int round = 1; round <= rounds; ++round) {
            const probe_list list = schedule.round(3, round, hops);
            EXPECT_EQ(list.matching, probe_matching::rounds);
            int to_destination = 0;
            const int64_t now_us = static_cast<int64_t>(round * interval * 1e6 + 0.5);
            for (const probe_id& p : list.probes) {
                EXPECT_EQ(p.target, 3);
                EXPECT_EQ(p.round, round);
                EXPECT_EQ(p.kind, probe_kind::tcp);
                ++sent[std::make_pair(static_cast<int>(p.flow), p.ttl)];
                if (p.ttl == 7) {
                    ++to_destination;
                    continue;
                }
                const wxString router = router_at(hops, p);
                rate_limit& limit = routers.try_emplace(router, rate_limit{0, 0}).first->second;
                EXPECT_TRUE(limit.take(now_us))
                    << "interval " << interval << " round " << round << " " << router;
            }
            EXPECT_EQ(to_destination, 3) << "every watched flow, every round";
        }
        // Every branch hop of every flow, and each shared hop once per
        // round, in turns: a and b carry two flows each.
        for (int flow : {1, 2, 3})
            for (int ttl : {2, 4})
                EXPECT_GE(sent[std::make_pair(flow, ttl)],
                          std::min(rounds, static_cast<int>(rounds * interval / 2)) - 1)
                    << "interval " << interval << " flow " << flow << " ttl " << ttl;
        EXPECT_EQ(sent[std::make_pair(2, 1)] + sent[std::make_pair(3, 1)], 0) << "a shared hop is probed by one flow";
    }
}

TEST(BranchPlan, OnlyTheDiscoverysFlowsSplitAHop)
{
    // The trace's own echo flow took another branch at hop 2: no flow of
    // the discovery can watch it, and its router is not one of theirs.
    std::vector<flow_routes> hops = hops_of({{{"j1", {1, 2}}}, {{"a", {1, 2}}}, {{"D", {1, 2}}}});
    hops[2].note({probe_kind::icmp, 0}, "b", 1);
    const branch_plan plan = plan_branches(hops, "D");
    EXPECT_EQ(hops_text(plan.split_hops), "");
    EXPECT_EQ(hops_text(plan.shared_hops), "1 2 ");
    EXPECT_EQ(flows_text(plan), "1@5 ");
}

TEST(BranchSchedule, AFlowNotKnownAtAHopIsChargedToEachOfItsRouters)
{
    // Flow 7 was never answered at hop 2: it may reach a or b.
    const std::vector<flow_routes> hops =
        hops_of({{{"j1", {1, 7}}}, {{"a", {1}}, {"b", {3}}}, {{"c", {1}}, {"d", {7}}}});
    branch_plan plan;
    plan.flows = {{1, 0}, {7, 0}};
    plan.split_hops = {2};
    branch_schedule schedule(plan, 1.0);
    // Round 1: flow 1 takes a's share, so flow 7 (a or b) must wait.
    const probe_list first = schedule.round(0, 1, hops);
    ASSERT_EQ(first.probes.size(), 1u);
    EXPECT_EQ(first.probes[0].flow, 1);
    // Round 2: flow 7 waited longest, and both shares are there.
    const probe_list second = schedule.round(0, 2, hops);
    ASSERT_EQ(second.probes.size(), 1u);
    EXPECT_EQ(second.probes[0].flow, 7);
}

}  // namespace
