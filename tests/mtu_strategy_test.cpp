// The path MTU search as a measurement, on simulated paths and a
// simulated clock: the burst and the wait for the destination, the sized
// lists each step sends, which answers count for the trace, the waits of
// silent steps, and the result and Log lines it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "mtu_strategy.h"
#include "probe_constants.h"

namespace {

constexpr int64_t ms = 1000;

// A path whose link after hop `narrow_after` carries at most `mtu` bytes
// (0: none is narrow), the destination at hop `destination`; every answer
// comes 10 ms after its probe.
struct simulated_path {
    int destination;
    int narrow_after;
    int mtu;
    bool says_too_big;
    bool ipv6 = false;
    int link_mtu = 1500;
};

struct timed_reply {
    int64_t at;
    reply answer;
};

// What the path sends back to a list that left at `now`.
std::vector<timed_reply> answers_to(const simulated_path& path, const probe_list& list,
                                    int64_t now)
{
    std::vector<timed_reply> answers;
    for (const probe_id& p : list.probes) {
        if (p.kind != probe_kind::tcp) continue;
        reply r{};
        r.round = p.round;
        r.rtt_ms = 10.0;
        const bool stopped = path.narrow_after > 0 && p.size > path.mtu;
        const int stop = stopped ? path.narrow_after : path.destination;
        if (p.ttl >= path.destination && !stopped) {
            r.kind = reply_kind::tcp_answer;
            r.hop = path.destination;
        } else if (p.ttl <= stop) {
            r.kind = reply_kind::tcp_time_exceeded;
            r.hop = p.ttl;
        } else if (path.says_too_big) {
            r.kind = reply_kind::tcp_unreachable;
            r.code = path.ipv6 ? icmpv6_packet_too_big_code : icmp_fragmentation_needed_code;
            r.next_hop_mtu = path.mtu;
            r.hop = p.ttl;
        } else {
            continue;
        }
        answers.push_back({now + 10 * ms, r});
    }
    return answers;
}

struct run_result {
    std::optional<path_mtu_result> found;
    std::vector<std::string> logs;
    std::vector<int> sizes;  // of each sized list, in order
    int posted = 0;          // answers that counted for the trace
    int ignored = 0;         // answers that only steered the search
    bool done = false;
};

// Runs the strategy as the engine's loop would, checking every list.
run_result run(const simulated_path& path)
{
    path_mtu_strategy strategy(path.ipv6, path.link_mtu);
    run_result got;
    std::vector<timed_reply> pending;
    int64_t now = 0;
    int lists = 0;
    int next_round = 2;
    for (int guard = 0; guard < 100000 && !strategy.done(now); ++guard) {
        const measurement_step step = strategy.next(now);
        for (const measurement_event& e : strategy.take_events()) {
            if (e.kind == measurement_event::what::log) got.logs.push_back(e.text);
            if (e.kind == measurement_event::what::path_mtu) got.found = e.mtu;
        }
        if (!step.list.probes.empty()) {
            // A trace's UDP probes go beside the burst, not the sized ones.
            EXPECT_EQ(strategy.udp_beside(), lists == 0);
            if (lists++ == 0) {
                EXPECT_EQ(step.list.matching, probe_matching::one_shot);
                EXPECT_EQ(step.list.probes.size(), burst_list().probes.size());
            } else {
                // One TCP probe of one size at each TTL, each a round of its
                // own, the rounds following one another.
                EXPECT_EQ(step.list.matching, probe_matching::rounds);
                const int size = step.list.probes.front().size;
                int ttl = step.list.probes.front().ttl;
                for (const probe_id& p : step.list.probes) {
                    EXPECT_EQ(p.size, size);
                    EXPECT_EQ(p.ttl, ttl++);
                    EXPECT_EQ(p.round, next_round++);
                    EXPECT_EQ(p.kind, probe_kind::tcp);
                }
                got.sizes.push_back(size);
            }
            strategy.sent(step.list, now);
            for (const timed_reply& t : answers_to(path, step.list, now)) pending.push_back(t);
            continue;
        }
        EXPECT_GE(step.until_us, now);
        std::stable_sort(pending.begin(), pending.end(),
                         [](const timed_reply& a, const timed_reply& b) { return a.at < b.at; });
        while (!pending.empty() && pending.front().at <= step.until_us) {
            const std::vector<int> targets =
                strategy.answered(pending.front().answer, pending.front().at);
            if (targets == std::vector<int>{0}) ++got.posted;
            else if (targets.empty()) ++got.ignored;
            else ADD_FAILURE() << "posted for other targets";
            pending.erase(pending.begin());
        }
        now = step.until_us;
        strategy.waited(now);
    }
    got.done = strategy.done(now);
    return got;
}

TEST(PathMtuStrategy, SearchesAfterTheBurstAndReportsWhatItFound)
{
    struct row {
        simulated_path path;
        path_mtu_result expected;
        std::vector<int> sizes;
        std::vector<std::string> logs;
    };
    // The burst's destination answers at 10 ms, the search starts 300 ms
    // later; an answered step takes 10 ms, a silent one its wait of 250 ms
    // and one more look of 5 ms. The last size is the hop probes'.
    const row rows[] = {
        {{5, 3, 1400, true},
         {1400, 4, 3, false, 6},
         {1500, 1400, 1401},
         {"Path MTU : Packets over 1400 bytes do not reach hop 4: the router at hop 3 says its "
          "next link carries at most 1400.",
          "Path MTU search : 6 probes in 0.030 s"}},
        {{5, 3, 1400, false},
         {1400, 4, 0, true, 16},
         {1500, 770, 1135, 1317, 1408, 1362, 1385, 1396, 1402, 1399, 1400, 1401, 1401},
         {"Path MTU : Packets over 1400 bytes vanish between hop 3 and hop 4 and nothing says "
          "so: a path MTU black hole.",
          "Path MTU search : 16 probes in 1.355 s"}},
        {{6, 0, 0, false},
         {1500, 0, 0, false, 1},
         {1500},
         {"Path MTU : packets of 1500 bytes reach the destination",
          "Path MTU search : 1 probes in 0.010 s"}},
        // Over IPv6 nothing below 1280 is tried, nor anything above this
        // machine's own link.
        {{4, 2, 1300, true, true, 1400},
         {1300, 3, 2, false, 5},
         {1400, 1300, 1301},
         {"Path MTU : Packets over 1300 bytes do not reach hop 3: the router at hop 2 says its "
          "next link carries at most 1300.",
          "Path MTU search : 5 probes in 0.030 s"}},
        {{4, 2, 1300, false, true, 1400},
         {1300, 3, 0, true, 11},
         {1400, 1340, 1310, 1295, 1302, 1298, 1300, 1301, 1301},
         {"Path MTU : Packets over 1300 bytes vanish between hop 2 and hop 3 and nothing says "
          "so: a path MTU black hole.",
          "Path MTU search : 11 probes in 1.560 s"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "narrow after " << r.path.narrow_after << " mtu "
                                        << r.path.mtu << " says " << r.path.says_too_big);
        const run_result got = run(r.path);
        ASSERT_TRUE(got.done);
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.found->mtu, r.expected.mtu);
        EXPECT_EQ(got.found->hop, r.expected.hop);
        EXPECT_EQ(got.found->reported_by, r.expected.reported_by);
        EXPECT_EQ(got.found->black_hole, r.expected.black_hole);
        EXPECT_EQ(got.found->probes, r.expected.probes);
        EXPECT_EQ(got.sizes, r.sizes);
        EXPECT_EQ(got.logs, r.logs);
        // The burst's answers are the trace's: one per hop up to the
        // destination and the destination's to every TTL beyond it.
        EXPECT_EQ(got.posted, last_hop);
        EXPECT_GT(got.ignored, 0);
    }
}

TEST(PathMtuStrategy, ASilentDestinationIsNotSearched)
{
    // The destination behind hop 3 never answers: after 3 s the search
    // says why it did not run, and reports no result.
    path_mtu_strategy strategy(false, 1500);
    ASSERT_FALSE(strategy.next(0).list.probes.empty());
    strategy.sent(burst_list(), 0);
    reply router{};
    router.kind = reply_kind::tcp_time_exceeded;
    router.hop = 1;
    router.rtt_ms = 1.0;
    EXPECT_EQ(strategy.answered(router, 1 * ms), std::vector<int>{0});
    EXPECT_EQ(strategy.next(2999 * ms).until_us, 3000 * ms);
    EXPECT_FALSE(strategy.done(2999 * ms));
    EXPECT_TRUE(strategy.next(3000 * ms).list.probes.empty());
    const std::vector<measurement_event> events = strategy.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, measurement_event::what::log);
    EXPECT_EQ(events[0].text,
              "Path MTU : not searched, the destination did not answer the TCP probes");
    EXPECT_TRUE(strategy.done(3000 * ms));
    EXPECT_TRUE(strategy.answered(router, 3001 * ms).empty());
}

TEST(PathMtuStrategy, AnAnswerCapturedJustAfterTheWaitStillCounts)
{
    path_mtu_strategy strategy(false, 1500);
    strategy.sent(strategy.next(0).list, 0);
    reply destination{};
    destination.kind = reply_kind::tcp_answer;
    destination.hop = 2;
    destination.rtt_ms = 1.0;
    EXPECT_EQ(strategy.answered(destination, 1 * ms), std::vector<int>{0});
    // The hops below it get 300 ms more.
    EXPECT_EQ(strategy.next(299 * ms).until_us, 301 * ms);
    const measurement_step probe = strategy.next(301 * ms);
    ASSERT_EQ(probe.list.probes.size(), 1u);
    EXPECT_EQ(probe.list.probes[0].size, 1500);
    EXPECT_EQ(probe.list.probes[0].ttl, 2);
    strategy.sent(probe.list, 301 * ms);
    // The step waits 250 ms, then looks once more.
    EXPECT_EQ(strategy.next(549 * ms).until_us, 551 * ms);
    EXPECT_EQ(strategy.next(551 * ms).until_us, 556 * ms);
    destination.round = 2;
    destination.rtt_ms = 252.0;
    EXPECT_TRUE(strategy.answered(destination, 553 * ms).empty());
    EXPECT_TRUE(strategy.next(556 * ms).list.probes.empty());
    EXPECT_TRUE(strategy.done(556 * ms));
    const std::vector<measurement_event> events = strategy.take_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, measurement_event::what::path_mtu);
    EXPECT_EQ(events[0].mtu, (path_mtu_result{1500, 0, 0, false, 1}));
    EXPECT_EQ(events[1].text, "Path MTU : packets of 1500 bytes reach the destination");
    EXPECT_EQ(events[2].text, "Path MTU search : 1 probes in 0.255 s");
}

}  // namespace
