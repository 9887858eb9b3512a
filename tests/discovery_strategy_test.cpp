// Discovery of equal-cost branches, without a network: the stopping rule on
// its own table, and the strategy run against simulated paths whose
// balancers hash each flow to one branch, with routers that answer at once
// or that limit their answers as Linux does by default.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery_strategy.h"
#include "router_rate_limit.h"

namespace {

constexpr int64_t ms = 1000;

TEST(MdaRule, ProbesNeededRuleOutOneMoreRouterAt95Percent)
{
    const int expected[][2] = {{1, 6}, {2, 11}, {3, 16}, {4, 21}, {5, 27}, {6, 33}, {10, 57}};
    for (const auto& row : expected) EXPECT_EQ(mda_probes_needed(row[0]), row[1]) << row[0];
    // A stricter risk asks for more, and no router counts as one.
    EXPECT_GT(mda_probes_needed(1, 0.01), 6);
    EXPECT_EQ(mda_probes_needed(0), 6);
}


// Routers per TTL; the destination answers at the last one. A flow's
// branch at a split hop follows from the flow and the hop alone.
struct simulated_path {
    std::vector<int> branches;  // index ttl - 1
    bool limited;
    std::set<int> silent = {};  // TTLs whose routers never answer

    std::string router(int ttl, uint16_t flow) const
    {
        const int count = branches[static_cast<size_t>(ttl - 1)];
        uint32_t hash = flow * 2654435761u ^ static_cast<uint32_t>(ttl) * 40503u;
        hash ^= hash >> 15;
        hash *= 2246822519u;
        hash ^= hash >> 13;
        return std::to_string(ttl) + "." + std::to_string(hash % static_cast<uint32_t>(count));
    }
    int destination() const { return static_cast<int>(branches.size()); }
};

struct run_result {
    std::map<int, std::set<std::string>> found;
    int probes = 0;
    int64_t took_us = 0;
    int silences = 0;
    // TTLs of each burst after the first.
    size_t widest_burst_ttls = 0;
    bool done = false;
    size_t first_burst = 0;
    // When flow 1 first went beyond the first burst's TTLs, -1 never.
    int64_t deeper_at_us = -1;
    std::map<int, int> sent;  // per TTL
    int bursts = 0;
};

run_result run(const simulated_path& path, const discovery_options& options = {})
{
    discovery_strategy strategy(0, options);
    std::map<std::string, rate_limit> limits;
    run_result result;
    int64_t now = 0;
    for (int step = 0; step < 100000 && !strategy.done(now); ++step) {
        const std::vector<flow_probe> burst = strategy.next(now);
        std::set<int> ttls;
        if (step == 0) result.first_burst = burst.size();
        if (!burst.empty()) ++result.bursts;
        for (const flow_probe& probe : burst) {
            ttls.insert(probe.ttl);
            ++result.sent[probe.ttl];
            if (step > 0 && probe.flow == 1 && result.deeper_at_us < 0) result.deeper_at_us = now;
            if (probe.ttl > path.destination()) {
                // The destination answers every TTL beyond it.
                strategy.answered(probe.ttl, probe.flow, "d", true, now + ms);
                continue;
            }
            if (path.silent.count(probe.ttl) > 0) continue;
            const std::string router = path.router(probe.ttl, probe.flow);
            const bool destination = probe.ttl == path.destination();
            if (path.limited && !destination && !limits[router].take(now)) continue;
            // Answers come back a millisecond later.
            strategy.answered(probe.ttl, probe.flow, router, destination, now + ms);
            result.found[probe.ttl].insert(router);
        }
        if (step > 0) result.widest_burst_ttls = std::max(result.widest_burst_ttls, ttls.size());
        result.silences += static_cast<int>(strategy.take_silences().size());
        now += ms;
        if (!strategy.done(now)) now = std::max(now, strategy.next_at_us(now));
    }
    result.done = strategy.done(now);
    result.probes = strategy.probes_sent();
    result.took_us = now;
    return result;
}

struct path_case {
    const char* name;
    simulated_path path;
    int max_probes;
    int64_t max_time_us;
};

const path_case cases[] = {
    {"a straight path: six flows per hop", {{1, 1, 1, 1}, false}, 29 + 4 * 5, 1100 * ms},
    {"diamonds of 2 and 3 branches", {{1, 1, 2, 1, 3, 1, 1}, false}, 150, 1100 * ms},
    {"a 5-way split", {{1, 5, 1}, false}, 150, 1100 * ms},
    // The 2-way hop also takes the 16 flows of the 3-way one: 12 at once
    // for its two routers, then two a second.
    {"two splits in a row", {{1, 2, 3, 1}, false}, 150, 3100 * ms},
    {"diamonds of 2 and 3 behind routers that limit their answers",
     {{1, 1, 2, 1, 3, 1, 1}, true}, 250, 30000 * ms},
};

TEST(DiscoveryStrategy, FindsEveryBranchWithinItsBudget)
{
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_result result = run(c.path);
        ASSERT_TRUE(result.done);
        EXPECT_EQ(result.silences, 0);
        for (int ttl = 1; ttl <= c.path.destination(); ++ttl)
            EXPECT_EQ(result.found[ttl].size(), static_cast<size_t>(c.path.branches[ttl - 1]))
                << "ttl " << ttl;
        EXPECT_LE(result.probes, c.max_probes);
        EXPECT_LE(result.took_us, c.max_time_us);
        // Later bursts go to every hop at once, not one hop after another.
        EXPECT_GE(result.widest_burst_ttls, static_cast<size_t>(c.path.destination()));
    }
}

// A stricter rule needs more answers per hop than a limited router's burst
// of 6: routers that answer beyond it are sent to without pacing, the
// others wait for their limit, and neither loses an answer to it.
TEST(DiscoveryStrategy, PacesOnlyRoutersThatLimitTheirAnswers)
{
    discovery_options strict;
    strict.risk = 0.01;
    const std::vector<int> diamonds = {1, 1, 2, 1, 3, 1, 1};
    struct pacing_case {
        bool limited;
        int64_t min_us, max_us;
    };
    for (const pacing_case& c : {pacing_case{false, 0, 20 * ms}, pacing_case{true, 2000 * ms, 30000 * ms}}) {
        SCOPED_TRACE(c.limited ? "limited" : "unlimited");
        run_result result = run({diamonds, c.limited}, strict);
        ASSERT_TRUE(result.done);
        // Unlimited routers never look silent; a limited one may, when more
        // of a split hop's flows hash to it than its burst allows.
        if (!c.limited) {
            EXPECT_EQ(result.silences, 0);
            // The first flow, the burst, the rest of the burst's wants with
            // a trial each, and then all the rest at once.
            EXPECT_LE(result.bursts, 4);
        }
        for (int ttl = 1; ttl <= 7; ++ttl)
            EXPECT_EQ(result.found[ttl].size(), static_cast<size_t>(diamonds[ttl - 1])) << "ttl " << ttl;
        EXPECT_GE(result.took_us, c.min_us);
        EXPECT_LE(result.took_us, c.max_us);
        // n(1) = 8 at 99 %: a hop of one router gets its 8 flows and no more
        // (the trial flow is one of them, answered or not).
        EXPECT_LE(result.sent[1], c.limited ? 9 : 8);
    }
}

// The first flow goes out at the first 16 TTLs; the deeper ones follow
// only for a path that goes on past them.
TEST(DiscoveryStrategy, SendsTheDeeperTtlsOnlyForALongerPath)
{
    struct reach_case {
        const char* name;
        int length;
        std::set<int> silent;
        int64_t deeper_at_us;  // -1: never
    };
    const reach_case reach_cases[] = {
        {"a path of 7 hops", 7, {}, -1},
        {"a path of 16 hops", 16, {}, -1},
        // TTL 16 answered by a router: the rest go out with the answer.
        {"a path of 20 hops", 20, {}, 1 * ms},
        {"a path of 20 hops silent from 14 to 19", 20, {14, 15, 16, 17, 18, 19}, 1000 * ms},
    };
    for (const reach_case& c : reach_cases) {
        SCOPED_TRACE(c.name);
        run_result result = run({std::vector<int>(static_cast<size_t>(c.length), 1), false, c.silent});
        ASSERT_TRUE(result.done);
        EXPECT_EQ(result.first_burst, 16u);
        EXPECT_EQ(result.deeper_at_us, c.deeper_at_us);
        EXPECT_EQ(result.found[c.length], std::set<std::string>{std::to_string(c.length) + ".0"});
        for (int ttl = 1; ttl <= last_hop; ++ttl) {
            if (c.silent.count(ttl) > 0) continue;
            const bool reached = ttl <= 16 || c.deeper_at_us >= 0;
            // Six flows per hop of one router; the first flow only beyond
            // the destination, where every TTL reaches it again.
            const int expected = !reached ? 0 : ttl > c.length ? 1 : 6;
            EXPECT_EQ(result.sent.count(ttl) ? result.sent.at(ttl) : 0, expected) << "ttl " << ttl;
        }
    }
}

TEST(DiscoveryStrategy, StopsPerHopByTheRuleAndPacesEachHop)
{
    // A 2-way split at TTL 2 between single routers: TTL 2 needs n(2) = 11
    // answers, TTLs 1 and 3 (one router each) their 6.
    discovery_strategy strategy(0);
    std::vector<flow_probe> first = strategy.next(0);
    ASSERT_EQ(first.size(), static_cast<size_t>(discovery_options{}.first_ttls));
    std::map<int, int> sent;
    int64_t now = 0;
    for (int round = 0; round < 50 && !strategy.done(now); ++round) {
        const std::vector<flow_probe> burst = round == 0 ? first : strategy.next(now);
        for (const flow_probe& probe : burst) {
            ++sent[probe.ttl];
            if (probe.ttl > 3) continue;
            const std::string router =
                probe.ttl == 2 ? std::string(probe.flow % 2 ? "b" : "c") : std::to_string(probe.ttl);
            strategy.answered(probe.ttl, probe.flow, router, probe.ttl == 3, now);
        }
        now = strategy.next_at_us(now);
    }
    EXPECT_TRUE(strategy.done(now));
    EXPECT_EQ(strategy.destination_ttl(), 3);
    EXPECT_EQ(sent[2], 11);
    EXPECT_EQ(sent[1], 6);
    EXPECT_EQ(sent[3], 6);
    EXPECT_EQ(sent[4], 1);   // beyond the destination: the first flow only
    EXPECT_EQ(strategy.routers_at(2).size(), 2u);
}

TEST(DiscoveryStrategy, ReportsARouterThatStopsAnsweringAndTriesOtherFlows)
{
    discovery_strategy strategy(0);
    int64_t now = 0;
    std::vector<discovery_silence> silences;
    for (int round = 0; round < 200 && !strategy.done(now); ++round) {
        for (const flow_probe& probe : strategy.next(now)) {
            // Hop 2 answers its first 3 flows only.
            if (probe.ttl > 2 || (probe.ttl == 2 && probe.flow > 3)) continue;
            strategy.answered(probe.ttl, probe.flow, std::to_string(probe.ttl), probe.ttl == 2, now);
        }
        for (const discovery_silence& silence : strategy.take_silences()) silences.push_back(silence);
        now = std::max(now + ms, strategy.next_at_us(now));
    }
    EXPECT_TRUE(strategy.done(now));
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_EQ(silences[0].ttl, 2);
    EXPECT_EQ(silences[0].flow, 4);
    // Nothing at all answers: done once the first flow had its wait.
    discovery_strategy silent(0);
    EXPECT_EQ(silent.next(0).size(), static_cast<size_t>(discovery_options{}.first_ttls));
    EXPECT_FALSE(silent.done(999 * ms));
    EXPECT_TRUE(silent.done(1000 * ms));
}

// Sending can wait (the gateway's address asked for again after a lost
// first request): the probes are waited for from when they left, not from
// when they were asked for, and the path is still found.
TEST(DiscoveryStrategy, WaitsForProbesFromWhenTheyLeft)
{
    discovery_strategy strategy(0);
    const std::vector<flow_probe> first = strategy.next(0);
    strategy.left_at(first, 1000 * ms);
    EXPECT_FALSE(strategy.done(1500 * ms));
    EXPECT_GE(strategy.next_at_us(1000 * ms), 2000 * ms);
    for (const flow_probe& probe : first)
        if (probe.ttl <= 3) strategy.answered(probe.ttl, probe.flow, std::to_string(probe.ttl),
                                              probe.ttl == 3, 1010 * ms);
    int64_t now = 1010 * ms;
    for (int round = 0; round < 100 && !strategy.done(now); ++round) {
        for (const flow_probe& probe : strategy.next(now))
            if (probe.ttl <= 3) strategy.answered(probe.ttl, probe.flow, std::to_string(probe.ttl),
                                                  probe.ttl == 3, now);
        now = std::max(now + ms, strategy.next_at_us(now));
    }
    EXPECT_TRUE(strategy.done(now));
    EXPECT_EQ(strategy.destination_ttl(), 3);
    EXPECT_EQ(strategy.routers_at(2).size(), 1u);
}

}  // namespace
