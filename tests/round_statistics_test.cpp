// The statistics of a trace of several rounds, fed round by round as the
// engine does: a table of round-trip series with the figures worked out by
// hand, loss that carries on or stays at one router, the path's end, route
// changes, and the bounds on what is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "bounded_ring.h"
#include "round_statistics.h"
#include "udp_statistics.h"

namespace {

constexpr std::optional<double> lost = std::nullopt;

// Feeds one series of answers (one per round, TCP) at hop 1, the path ending there.
round_statistics series(const std::vector<std::optional<double>>& rtts)
{
    round_statistics stats;
    int round = 0;
    for (const auto& rtt : rtts) {
        ++round;
        stats.begin_round(round, round * 1000.0, probe_kinds::tcp);
        if (rtt) stats.record_answer(round, 1, true, "10.0.0.1", *rtt, true);
        stats.close_round(round);
    }
    return stats;
}

TEST(round_statistics, figures_of_a_series)
{
    struct figures_case {
        const char* name;
        std::vector<std::optional<double>> rtts;
        long sent, received;
        double loss, last, avg, best, worst, stdev, jitter;
    };
    const figures_case cases[] = {
        {"nothing answered", {lost, lost}, 2, 0, 100, 0, 0, 0, 0, 0, 0},
        {"one answer", {5.0}, 1, 1, 0, 5, 5, 5, 5, 0, 0},
        // Mean 4; squares 4 + 0 + 4 = 8, over n - 1 = 2: stdev 2; jitter (2 + 2) / 2.
        {"three answers", {2.0, 4.0, 6.0}, 3, 3, 0, 6, 4, 2, 6, 2, 2},
        // Jitter only over consecutive answered rounds: |3-1| and |10-4|.
        {"a loss breaks the jitter chain", {1.0, 3.0, lost, 4.0, 10.0}, 5, 4, 20, 10, 4.5, 1, 10,
         std::sqrt(45.0 / 3.0), 4},
        {"one in four lost", {1.0, lost, 1.0, 1.0}, 4, 3, 25, 1, 1, 1, 1, 0, 0},
        {"falling and rising", {10.0, 0.5, 10.0}, 3, 3, 0, 10, 20.5 / 3, 0.5, 10,
         std::sqrt((2 * std::pow(10 - 20.5 / 3, 2) + std::pow(0.5 - 20.5 / 3, 2)) / 2), 9.5},
    };
    for (const figures_case& c : cases) {
        SCOPED_TRACE(c.name);
        const round_statistics stats = series(c.rtts);
        const rtt_figures& f = stats.hop(1).tcp;
        EXPECT_EQ(stats.rounds_completed(), static_cast<long>(c.rtts.size()));
        EXPECT_EQ(f.sent, c.sent);
        EXPECT_EQ(f.received, c.received);
        EXPECT_DOUBLE_EQ(f.loss_pct(), c.loss);
        EXPECT_DOUBLE_EQ(f.last_ms, c.last);
        EXPECT_NEAR(f.avg_ms(), c.avg, 1e-12);
        EXPECT_DOUBLE_EQ(f.best_ms, c.best);
        EXPECT_DOUBLE_EQ(f.worst_ms, c.worst);
        EXPECT_NEAR(f.stdev_ms(), c.stdev, 1e-12);
        EXPECT_NEAR(f.jitter_ms(), c.jitter, 1e-12);
        EXPECT_EQ(stats.hop(1).icmp.sent, 0);  // no echo probe was sent
    }
}

// Welford's running figures stay exact where a naive sum of squares would
// cancel: a large offset with a small spread.
TEST(round_statistics, running_figures_keep_their_precision)
{
    std::vector<std::optional<double>> rtts;
    for (int i = 0; i < 1000; ++i) rtts.push_back(1e6 + (i % 2 ? 0.25 : -0.25));
    const round_statistics stats = series(rtts);
    const rtt_figures& f = stats.hop(1).tcp;
    EXPECT_NEAR(f.avg_ms(), 1e6, 1e-6);
    EXPECT_NEAR(f.stdev_ms(), 0.25 * std::sqrt(1000.0 / 999.0), 1e-6);
    EXPECT_NEAR(f.jitter_ms(), 0.5, 1e-6);
}

// Five hops; the destination at hop 5 answers and ends the path. Each round
// lists who answered. Hop 2 loses alone; hop 3's loss carries on.
struct path_round {
    std::vector<int> answered;  // hops that answered, TCP and echo
};

round_statistics run_path(const std::vector<path_round>& rounds)
{
    round_statistics stats;
    int round = 0;
    for (const path_round& r : rounds) {
        ++round;
        stats.begin_round(round, round * 1000.0, probe_kinds::both);
        for (int hop : r.answered)
            for (bool tcp : {true, false})
                stats.record_answer(round, hop, tcp, "10.0.0." + std::to_string(hop),
                                    hop * 1.0, hop == 5);
        stats.close_round(round);
    }
    return stats;
}

TEST(round_statistics, loss_at_one_router_or_on_the_path)
{
    const round_statistics stats = run_path({
        {{1, 2, 3, 4, 5}},
        {{1, 3, 4, 5}},  // hop 2 silent, the rest answers
        {{1, 2}},        // lost from hop 3 on, the destination too
        {{1, 2, 3, 4, 5}},
    });
    struct expected {
        int hop;
        double loss;
        bool router_only;
    };
    for (const expected& e : {expected{1, 0, false}, expected{2, 25, false},
                              expected{3, 25, false}, expected{4, 25, false},
                              expected{5, 25, false}}) {
        SCOPED_TRACE(e.hop);
        EXPECT_DOUBLE_EQ(stats.hop(e.hop).tcp.loss_pct(), e.loss);
        EXPECT_EQ(stats.loss_at_router_only(e.hop, true), e.router_only);
    }
    // Hop 2 lost one round and the destination as much: nothing is at hop 2
    // alone. With a fifth round in which only hop 2 is silent, hop 2 loses
    // more than the destination.
    const round_statistics more = run_path({
        {{1, 2, 3, 4, 5}},
        {{1, 3, 4, 5}},
        {{1, 2}},
        {{1, 2, 3, 4, 5}},
        {{1, 3, 4, 5}},
    });
    EXPECT_DOUBLE_EQ(more.hop(2).icmp.loss_pct(), 40);
    EXPECT_DOUBLE_EQ(more.hop(5).icmp.loss_pct(), 20);
    EXPECT_TRUE(more.loss_at_router_only(2, false));
    EXPECT_FALSE(more.loss_at_router_only(3, false));
    EXPECT_FALSE(more.loss_at_router_only(5, false));
    // Hops behind the destination's hop never count.
    EXPECT_EQ(more.hop(6).tcp.sent, 0);
    EXPECT_EQ(more.hop(5).tcp.sent, 5);
}

// Before the destination answered, the probes count up to the deepest hop
// that answered so far; once it did, up to its hop, also in rounds in which
// it stays silent.
TEST(round_statistics, where_the_path_ends)
{
    round_statistics stats;
    stats.begin_round(1, 0, probe_kinds::tcp);
    stats.record_answer(1, 2, true, "10.0.0.2", 1, false);
    stats.close_round(1);
    EXPECT_EQ(stats.hop(1).tcp.sent, 1);
    EXPECT_EQ(stats.hop(2).tcp.sent, 1);
    EXPECT_EQ(stats.hop(3).tcp.sent, 0);
    stats.begin_round(2, 1000, probe_kinds::tcp);
    stats.record_answer(2, 4, true, "10.0.0.4", 1, true);
    stats.close_round(2);
    stats.begin_round(3, 2000, probe_kinds::tcp);
    stats.close_round(3);
    EXPECT_EQ(stats.hop(4).tcp.sent, 2);
    EXPECT_EQ(stats.hop(4).tcp.received, 1);
    EXPECT_EQ(stats.hop(5).tcp.sent, 0);

    // The probe of hop 4 is lost and hop 5's reaches the destination: the
    // path still ends at 4, the loss is hop 4's, hop 5 counts nothing.
    EXPECT_TRUE(stats.beyond_known_end(5, true, true));
    EXPECT_FALSE(stats.beyond_known_end(5, true, false));
    EXPECT_FALSE(stats.beyond_known_end(4, true, true));
    EXPECT_FALSE(stats.beyond_known_end(9, false, true)) << "no echo end known yet";
    stats.begin_round(4, 3000, probe_kinds::tcp);
    stats.record_answer(4, 3, true, "10.0.0.3", 1, false);
    stats.record_answer(4, 5, true, "10.0.0.4", 1, true);
    stats.close_round(4);
    EXPECT_EQ(stats.hop(4).tcp.sent, 3);
    EXPECT_EQ(stats.hop(4).tcp.received, 1);
    EXPECT_EQ(stats.hop(5).tcp.sent, 0);
    EXPECT_TRUE(stats.beyond_known_end(5, true, true));

    // The path gets longer: a router answers at hop 4, and the destination
    // at 5 is believed from the next round on.
    stats.begin_round(5, 4000, probe_kinds::tcp);
    stats.record_answer(5, 4, true, "10.0.0.40", 1, false);
    stats.record_answer(5, 5, true, "10.0.0.4", 1, true);
    stats.close_round(5);
    EXPECT_EQ(stats.hop(4).tcp.received, 2);
    EXPECT_EQ(stats.hop(5).tcp.sent, 0);
    EXPECT_FALSE(stats.beyond_known_end(5, true, true));
    stats.begin_round(6, 5000, probe_kinds::tcp);
    stats.record_answer(6, 4, true, "10.0.0.40", 1, false);
    stats.record_answer(6, 5, true, "10.0.0.4", 1, true);
    stats.close_round(6);
    EXPECT_EQ(stats.hop(5).tcp.sent, 1);
    EXPECT_EQ(stats.hop(5).tcp.received, 1);
    EXPECT_TRUE(stats.beyond_known_end(6, true, true));
    // Nothing ever answered: hop 1 carries the loss.
    round_statistics silent;
    silent.begin_round(1, 0, probe_kinds::both);
    silent.close_round(1);
    EXPECT_EQ(silent.hop(1).tcp.sent, 1);
    EXPECT_EQ(silent.hop(1).icmp.sent, 1);
    EXPECT_EQ(silent.hop(2).tcp.sent, 0);
}

TEST(round_statistics, answers_of_closed_or_unknown_rounds_are_ignored)
{
    round_statistics stats;
    stats.begin_round(1, 0, probe_kinds::both);
    stats.begin_round(2, 1000, probe_kinds::both);
    stats.record_answer(2, 1, true, "10.0.0.1", 3, true);
    stats.record_answer(2, 1, true, "10.0.0.1", 9, true);  // a second one of the round
    stats.close_round(1);
    stats.record_answer(1, 1, true, "10.0.0.1", 4, true);  // late: round 1 is closed
    stats.record_answer(7, 1, true, "10.0.0.1", 4, true);  // never sent
    EXPECT_TRUE(stats.is_open(2));
    EXPECT_FALSE(stats.is_open(1));
    stats.close_round(2);
    const rtt_figures& f = stats.hop(1).tcp;
    EXPECT_EQ(f.sent, 2);
    EXPECT_EQ(f.received, 1);
    EXPECT_DOUBLE_EQ(f.last_ms, 3);
    ASSERT_EQ(stats.hop(1).addresses.size(), 1u);
    EXPECT_EQ(stats.hop(1).addresses[0].answers, 1);
    const sample_history& history = stats.hop(1).tcp_history;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].round, 1);
    EXPECT_TRUE(history[0].lost);
    EXPECT_EQ(history[1].round, 2);
    EXPECT_FLOAT_EQ(history[1].rtt_ms, 3.0f);
}

TEST(round_statistics, route_changes_and_addresses)
{
    round_statistics stats;
    const char* at_hop2[] = {"10.0.0.2", "10.0.0.2", nullptr, "10.9.0.2", "10.9.0.2", "10.0.0.2"};
    std::vector<route_change> reported;
    for (int round = 1; round <= 6; ++round) {
        stats.begin_round(round, (round - 1) * 1000.0, probe_kinds::both);
        stats.record_answer(round, 1, true, "10.0.0.1", 1, false);
        if (at_hop2[round - 1] != nullptr) {
            stats.record_answer(round, 2, false, at_hop2[round - 1], 2, false);
            stats.record_answer(round, 2, true, at_hop2[round - 1], 2, true);
        }
        for (const route_change& c : stats.close_round(round)) reported.push_back(c);
    }
    const std::deque<route_change>& timeline = stats.route_changes();
    ASSERT_EQ(timeline.size(), 2u);
    EXPECT_EQ(reported.size(), 2u);
    // A silent round in between does not hide the change.
    EXPECT_EQ(timeline[0].round, 4);
    EXPECT_DOUBLE_EQ(timeline[0].time_ms, 3000);
    EXPECT_EQ(timeline[0].hop, 2);
    EXPECT_EQ(timeline[0].from, "10.0.0.2");
    EXPECT_EQ(timeline[0].to, "10.9.0.2");
    EXPECT_EQ(timeline[1].round, 6);
    EXPECT_EQ(timeline[1].to, "10.0.0.2");
    const std::vector<address_answers>& seen = stats.hop(2).addresses;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].address, "10.0.0.2");
    EXPECT_EQ(seen[0].answers, 6);
    EXPECT_EQ(seen[1].address, "10.9.0.2");
    EXPECT_EQ(seen[1].answers, 4);
}

// History, timeline and address lists stop growing at their limits.
TEST(round_statistics, memory_is_bounded)
{
    round_statistics stats;
    const int rounds = static_cast<int>(round_statistics::history_rounds) + 500;
    for (int round = 1; round <= rounds; ++round) {
        stats.begin_round(round, round, probe_kinds::both);
        // A new address every round at hop 1: a change every round.
        stats.record_answer(round, 1, true, wxString::Format("10.%d.%d.1", round / 250, round % 250),
                            1, true);
        stats.close_round(round);
    }
    const hop_statistics& hop = stats.hop(1);
    EXPECT_EQ(hop.tcp_history.size(), round_statistics::history_rounds);
    EXPECT_EQ(hop.tcp_history.back().round, rounds);
    // Oldest first across the ring's wrap.
    int expected = rounds - static_cast<int>(round_statistics::history_rounds);
    for (const round_sample& sample : hop.tcp_history) EXPECT_EQ(sample.round, ++expected);
    EXPECT_EQ(hop.addresses.size(), round_statistics::address_limit);
    EXPECT_EQ(stats.route_changes().size(), round_statistics::timeline_limit);
    EXPECT_EQ(stats.route_changes().back().round, rounds);
    EXPECT_EQ(hop.tcp.sent, rounds);
    // Rounds left open are closed once too many are.
    round_statistics open;
    for (int round = 1; round <= round_window + 5; ++round) open.begin_round(round, 0, probe_kinds::tcp);
    EXPECT_EQ(open.rounds_completed(), 5);
    EXPECT_FALSE(open.is_open(5));
    EXPECT_TRUE(open.is_open(6));
}

// Both kinds as one: the same figures as one series of all the answers.
TEST(round_statistics, combined_kinds)
{
    const round_statistics a = series({2.0, 4.0, lost});
    const round_statistics b = series({10.0, 12.0});
    const rtt_figures both = combined(a.hop(1).tcp, b.hop(1).tcp);
    EXPECT_EQ(both.sent, 5);
    EXPECT_EQ(both.received, 4);
    EXPECT_DOUBLE_EQ(both.loss_pct(), 20);
    EXPECT_DOUBLE_EQ(both.avg_ms(), 7);
    EXPECT_DOUBLE_EQ(both.best_ms, 2);
    EXPECT_DOUBLE_EQ(both.worst_ms, 12);
    // Squares about 7: 25 + 9 + 9 + 25 = 68, over 3.
    EXPECT_NEAR(both.stdev_ms(), std::sqrt(68.0 / 3), 1e-12);
    EXPECT_DOUBLE_EQ(both.jitter_ms(), 2);
    const rtt_figures none = combined(series({lost}).hop(1).tcp, b.hop(1).tcp);
    EXPECT_EQ(none.sent, 3);
    EXPECT_EQ(none.received, 2);
    EXPECT_DOUBLE_EQ(none.avg_ms(), 11);
}

// Which kinds each round sends, how long it waits, and when routers would
// get more than one probe a second.
TEST(round_schedule, kinds_wait_and_interval)
{
    using k = probe_kinds;
    struct schedule_case {
        double interval;
        std::vector<k> kinds;  // rounds 1, 2, 3, 4
        double wait;
        bool may_limit;
    };
    const schedule_case cases[] = {
        {0.1, {k::both, k::tcp, k::icmp, k::tcp}, 3.0, true},
        {0.99, {k::both, k::tcp, k::icmp, k::tcp}, 3.0, true},
        {1.0, {k::both, k::tcp, k::icmp, k::tcp}, 3.0, false},
        {1.99, {k::both, k::tcp, k::icmp, k::tcp}, 3.0, false},
        {2.0, {k::both, k::both, k::both, k::both}, 3.0, false},
        {5.0, {k::both, k::both, k::both, k::both}, 5.0, false},
        {60.0, {k::both, k::both, k::both, k::both}, 60.0, false},
    };
    for (const schedule_case& c : cases) {
        SCOPED_TRACE(c.interval);
        for (int round = 1; round <= 4; ++round) EXPECT_EQ(round_kinds(round, c.interval), c.kinds[round - 1]);
        EXPECT_DOUBLE_EQ(round_wait(c.interval), c.wait);
        EXPECT_EQ(routers_may_limit(c.interval), c.may_limit);
    }
    EXPECT_DOUBLE_EQ(round_interval_in_range(0.01), 0.1);
    EXPECT_DOUBLE_EQ(round_interval_in_range(-1), 0.1);
    EXPECT_DOUBLE_EQ(round_interval_in_range(std::nan("")), 0.1);
    EXPECT_DOUBLE_EQ(round_interval_in_range(0.5), 0.5);
    EXPECT_DOUBLE_EQ(round_interval_in_range(3600), 60);
}

}  // namespace

// The ring's order, from both ends, before and after it wraps.
TEST(bounded_ring, keeps_the_last_values_oldest_first)
{
    struct case_t {
        int pushed;
        std::vector<int> held;
    };
    const case_t cases[] = {
        {0, {}}, {1, {1}}, {4, {1, 2, 3, 4}}, {5, {2, 3, 4, 5}}, {11, {8, 9, 10, 11}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.pushed);
        bounded_ring<int, 4> ring;
        for (int i = 1; i <= c.pushed; ++i) ring.push_back(i);
        EXPECT_EQ(std::vector<int>(ring.begin(), ring.end()), c.held);
        EXPECT_EQ(std::vector<int>(ring.rbegin(), ring.rend()),
                  std::vector<int>(c.held.rbegin(), c.held.rend()));
        EXPECT_EQ(ring.size(), c.held.size());
        if (c.held.empty()) continue;
        EXPECT_EQ(ring.front(), c.held.front());
        EXPECT_EQ(ring.back(), c.held.back());
        EXPECT_EQ(*std::prev(ring.end()), c.held.back());
    }
}

// The UDP probes' figures: each closed round counts its probe at every hop
// up to the end it is given, answered or lost; a round never begun, closed
// twice or answered twice at a hop counts once or not at all.
TEST(udp_statistics, rounds_count_up_to_the_end)
{
    udp_statistics s;
    s.begin_round(1);
    s.answer(1, 1, 2.0);
    s.answer(1, 2, 4.0);
    s.answer(1, 2, 9.0);  // a second answer of the round at the hop
    s.close_round(1, 3);
    s.begin_round(2);
    s.answer(2, 1, 4.0);
    s.answer(2, 3, 6.0);
    s.answer(5, 3, 6.0);  // a round not begun
    s.close_round(2, 3);
    s.close_round(2, 3);  // closed already
    s.answer(2, 2, 1.0);  // after it closed
    const rtt_figures& one = s.hop(1);
    EXPECT_EQ(one.sent, 2);
    EXPECT_EQ(one.received, 2);
    EXPECT_DOUBLE_EQ(one.avg_ms(), 3.0);
    EXPECT_DOUBLE_EQ(one.best_ms, 2.0);
    EXPECT_DOUBLE_EQ(one.worst_ms, 4.0);
    EXPECT_DOUBLE_EQ(one.jitter_ms(), 2.0);
    EXPECT_DOUBLE_EQ(one.last_ms, 4.0);
    const rtt_figures& two = s.hop(2);
    EXPECT_EQ(two.sent, 2);
    EXPECT_EQ(two.received, 1);
    EXPECT_DOUBLE_EQ(two.loss_pct(), 50.0);
    EXPECT_DOUBLE_EQ(two.avg_ms(), 4.0);
    EXPECT_EQ(s.hop(3).sent, 2);
    EXPECT_EQ(s.hop(3).received, 1);
    EXPECT_EQ(s.hop(4).sent, 0) << "beyond the end";
    EXPECT_EQ(s.hop(0).sent, 0);
    EXPECT_EQ(s.hop(30).sent, 0);
}
