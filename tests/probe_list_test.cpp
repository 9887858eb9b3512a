// The lists of probes a send call takes: the one-shot burst and each round
// in the order the wire has them, and lists read back into each target's
// round and its hops, whatever order and repeats they hold.
#include "probe_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr auto tcp = probe_kind::tcp;
constexpr auto icmp = probe_kind::icmp;

hop_set hops_of(std::initializer_list<int> hops)
{
    hop_set set{};
    for (int hop : hops) set[hop] = true;
    return set;
}

}  // namespace

TEST(probe_list, burst_is_58_probes_tcp_then_echo)
{
    const probe_list burst = burst_list();
    EXPECT_EQ(burst.matching, probe_matching::one_shot);
    ASSERT_EQ(burst.probes.size(), 58u);
    for (size_t i = 0; i < burst.probes.size(); ++i) {
        const probe_id expected{0, 1, 0, i < 29 ? tcp : icmp, static_cast<int>(i % 29) + 1};
        EXPECT_EQ(burst.probes[i], expected) << i;
    }
}

TEST(probe_list, rounds_read_back_as_sent)
{
    struct row {
        const char* what;
        probe_list list;
        size_t probes;
        bool whole;
        probe_kinds kinds;
    };
    probe_list partial;
    partial.matching = probe_matching::rounds;
    add_round(partial, 3, 7, hops_of({2, 5}), hops_of({29}));
    add_udp_round(partial, 3, 7, hops_of({2, 11}));
    // UDP beside a whole round: the other kinds' hops tell what it sends.
    probe_list with_udp = round_list(4, probe_kinds::tcp);
    add_udp_round(with_udp, 0, 4, hops_of({1, 2, 3}));
    const row rows[] = {
        {"both kinds", round_list(4, probe_kinds::both), 58, true, probe_kinds::both},
        {"tcp only", round_list(4, probe_kinds::tcp), 29, true, probe_kinds::tcp},
        {"echo only", round_list(4, probe_kinds::icmp), 29, true, probe_kinds::icmp},
        {"some hops", partial, 5, false, probe_kinds::both},
        {"tcp and some udp", with_udp, 32, true, probe_kinds::tcp},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.list.matching, probe_matching::rounds);
        EXPECT_EQ(r.list.probes.size(), r.probes);
        const std::vector<round_hops> rounds = rounds_of(r.list);
        ASSERT_EQ(rounds.size(), 1u);
        EXPECT_EQ(rounds[0].count, static_cast<int>(r.probes));
        probe_kinds kinds = probe_kinds::both;
        EXPECT_EQ(whole_kinds(rounds[0], kinds), r.whole);
        if (r.whole) {
            EXPECT_EQ(kinds, r.kinds);
        }
    }
    const round_hops some = rounds_of(partial)[0];
    EXPECT_EQ(some.target, 3);
    EXPECT_EQ(some.round, 7);
    EXPECT_EQ(some.tcp, hops_of({2, 5}));
    EXPECT_EQ(some.icmp, hops_of({29}));
    EXPECT_EQ(some.udp, hops_of({2, 11}));
    EXPECT_EQ(partial.probes.back(), (probe_id{3, 7, 0, probe_kind::udp, 11}));
}

// Targets and rounds interleaved, a probe twice and probes out of range:
// each target's round once, in the order it first appears, each hop once.
TEST(probe_list, several_targets_and_bad_probes)
{
    probe_list list;
    list.matching = probe_matching::rounds;
    list.probes = {
        {1, 2, 0, tcp, 3},  {0, 2, 0, icmp, 4}, {1, 2, 0, tcp, 3},   {1, 2, 0, icmp, 9},
        {2, 5, 0, tcp, 1},  {0, 2, 0, tcp, 30}, {0, 0, 0, tcp, 1},   {-1, 2, 0, tcp, 1},
        {0, 2, 0, tcp, 0},  {target_limit, 2, 0, tcp, 1},
    };
    const std::vector<round_hops> rounds = rounds_of(list);
    ASSERT_EQ(rounds.size(), 3u);
    EXPECT_EQ(rounds[0].target, 1);
    EXPECT_EQ(rounds[0].tcp, hops_of({3}));
    EXPECT_EQ(rounds[0].icmp, hops_of({9}));
    EXPECT_EQ(rounds[0].count, 2);
    EXPECT_EQ(rounds[1].target, 0);
    EXPECT_EQ(rounds[1].tcp, hops_of({}));
    EXPECT_EQ(rounds[1].icmp, hops_of({4}));
    EXPECT_EQ(rounds[2].target, 2);
    EXPECT_EQ(rounds[2].round, 5);
    probe_kinds kinds;
    EXPECT_FALSE(whole_kinds(round_hops{}, kinds));
}

// UDP beside a one-shot burst and a round: every hop of target 0's rounds,
// after the other kinds; nothing for port 0.
TEST(probe_list, with_udp_adds_one_probe_a_hop)
{
    EXPECT_EQ(with_udp(burst_list(), 0).probes, burst_list().probes);
    EXPECT_EQ(with_udp(burst_list(), 0).udp_port, 0);
    for (const probe_list& plain : {burst_list(), round_list(5, probe_kinds::icmp)}) {
        const probe_list list = with_udp(plain, 443);
        EXPECT_EQ(list.matching, plain.matching);
        EXPECT_EQ(list.udp_port, 443);
        ASSERT_EQ(list.probes.size(), plain.probes.size() + 29);
        EXPECT_TRUE(std::equal(plain.probes.begin(), plain.probes.end(), list.probes.begin()));
        for (int hop = first_hop; hop <= last_hop; ++hop)
            EXPECT_EQ(list.probes[plain.probes.size() + hop - 1],
                      (probe_id{0, plain.probes.front().round, 0, probe_kind::udp, hop}));
        EXPECT_EQ(rounds_of(list).front().udp, hops_of({1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                       21, 22, 23, 24, 25, 26, 27, 28, 29}));
    }
}

TEST(probe_list, flows_keep_their_order)
{
    const probe_list flows = flow_list({{3, 7}, {1, 0}, {29, 255}});
    EXPECT_EQ(flows.matching, probe_matching::flows);
    const std::vector<probe_id> expected = {
        {0, 1, 7, tcp, 3}, {0, 1, 0, tcp, 1}, {0, 1, 255, tcp, 29}};
    EXPECT_EQ(flows.probes, expected);
    // Read back as they went in.
    const std::vector<flow_probe> back = flows_of(flows);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_TRUE(back[0].ttl == 3 && back[0].flow == 7 && back[2].ttl == 29 && back[2].flow == 255);
}
