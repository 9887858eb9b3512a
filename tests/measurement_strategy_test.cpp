// Every measurement behind the one strategy interface, on tables of clock
// readings: what each sends when, what it reports on the way, which answers
// count for which targets, and when it is done.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "discovery_measurement.h"
#include "round_strategies.h"
#include "targets_strategy.h"

namespace {

using ev = measurement_event::what;
constexpr int64_t ms = 1000;

ip_address v4(const char* dotted) { return ip_address::ipv4(inet_addr(dotted)); }

reply answer_of(int target, int round, int hop, const char* from, double rtt_ms = 10.0,
                uint16_t flow = 0, bool tcp = false)
{
    reply r{};
    r.target = target;
    r.round = round;
    r.hop = hop;
    r.address = v4(from);
    r.rtt_ms = rtt_ms;
    r.flow = flow;
    r.tcp_reply = tcp;
    return r;
}

// The events as "kind target round" words, for one comparison.
std::string words(const std::vector<measurement_event>& events)
{
    std::string text;
    for (const measurement_event& e : events) {
        if (!text.empty()) text += ", ";
        switch (e.kind) {
        case ev::log: text += "log"; break;
        case ev::round_started: text += e.planned ? "plan" : "start"; break;
        case ev::round_closed: text += "close"; break;
        case ev::open_target: text += "open"; break;
        case ev::path_mtu: text += "mtu"; break;
        case ev::branch_round: text += "branches"; break;
        }
        text += " " + std::to_string(e.target) + " " + std::to_string(e.round);
    }
    return text;
}

// One step of a run: at `now`, next() sends `probes` probes (0: waits
// until `until`) and reports `events`; a send is followed by sent() at
// the same reading.
struct step_row {
    int64_t now;
    size_t probes;
    int64_t until;
    const char* events;
};

void run_steps(measurement_strategy& strategy, const std::vector<step_row>& rows)
{
    for (const step_row& row : rows) {
        const measurement_step step = strategy.next(row.now);
        EXPECT_EQ(step.list.probes.size(), row.probes) << row.now;
        if (row.probes == 0) {
            EXPECT_EQ(step.until_us, row.until) << row.now;
        } else {
            strategy.sent(step.list, row.now);
        }
        EXPECT_EQ(words(strategy.take_events()), row.events) << row.now;
    }
}

TEST(MeasurementStrategy, OneShotSendsTheBurstOnceAndKeepsEveryAnswer)
{
    one_shot_strategy burst;
    const measurement_step first = burst.next(0);
    ASSERT_EQ(first.list.probes.size(), burst_list().probes.size());
    EXPECT_EQ(first.list.matching, probe_matching::one_shot);
    burst.sent(first.list, 0);
    run_steps(burst, {{5 * ms, 0, 5 * ms + receive_slice_us, ""}});
    EXPECT_EQ(burst.answered(answer_of(0, 1, 3, "10.0.1.1", 60000.0), 90000 * ms),
              std::vector<int>{0});
    EXPECT_FALSE(burst.done(3600000 * ms));
    // Without the rights to send, it only listens.
    one_shot_strategy listen(false);
    run_steps(listen, {{0, 0, receive_slice_us, ""}});
}

TEST(MeasurementStrategy, RoundsStartBeforeTheirProbesCloseAfterTheirWaitAndEnd)
{
    // Rounds a second apart wait 3 s and 0.1 s of grace; the second round
    // sends one kind only.
    rounds_strategy rounds(2, 1.0, 0);
    EXPECT_EQ(words(rounds.take_events()), "");
    run_steps(rounds, {{0, 58, 0, "start 0 1"},
                       {0, 0, 1000 * ms, ""},
                       {1000 * ms, 29, 0, "start 0 2"},
                       {1000 * ms, 0, 2000 * ms, ""}});
    EXPECT_EQ(rounds.answered(answer_of(0, 1, 2, "10.0.1.1", 2900.0), 2000 * ms),
              std::vector<int>{0});
    EXPECT_TRUE(rounds.answered(answer_of(0, 1, 2, "10.0.1.1", 3100.0), 2000 * ms).empty())
        << "beyond the round's wait";
    EXPECT_TRUE(rounds.answered(answer_of(0, 3, 2, "10.0.1.1"), 2000 * ms).empty())
        << "a round never sent";
    run_steps(rounds, {{3100 * ms, 0, 4100 * ms, "close 0 1"}});
    EXPECT_TRUE(rounds.answered(answer_of(0, 1, 2, "10.0.1.1"), 3200 * ms).empty())
        << "a closed round";
    EXPECT_FALSE(rounds.done(3200 * ms));
    run_steps(rounds, {{4100 * ms, 0, 4100 * ms, "close 0 2"}});
    EXPECT_TRUE(rounds.done(4100 * ms));
    // Rounds faster than routers answer say so once, as they start.
    rounds_strategy fast(0, 0.5, 0);
    EXPECT_EQ(words(fast.take_events()), "log 0 0");
}

// The hops a list sends, as "target:ttl" words of its TCP probes.
std::string tcp_hops(const probe_list& list)
{
    std::string text;
    for (const probe_id& p : list.probes)
        if (p.kind == probe_kind::tcp)
            text += (text.empty() ? "" : " ") + std::to_string(p.target) + ":" + std::to_string(p.ttl);
    return text;
}

TEST(MeasurementStrategy, TargetsSendTheirListsOneByOneAndShareTheirRoutersAnswers)
{
    // Engine targets 0, 2 and 3 (target 1 was refused); prober order 0..2;
    // two routers in front of one host's three addresses.
    targets_strategy targets({0, 2, 3}, {v4("10.0.3.2"), v4("10.0.3.3"), v4("10.0.3.4")}, 3, 1.0,
                             0);
    // Round 1: the first target probes every hop; the others wait for its
    // path, and then send their destination's probes where it ends.
    const measurement_step first = targets.next(0);
    EXPECT_EQ(words(targets.take_events()), "plan 0 1");
    EXPECT_EQ(first.list.probes.size(), 58u);
    run_steps(targets, {{1 * ms, 0, 6 * ms, ""}});
    for (const auto& [hop, from] : {std::pair<int, const char*>{1, "10.0.1.1"}, {2, "10.0.2.1"},
                                    {3, "10.0.3.2"}})
        EXPECT_EQ(targets.answered(answer_of(0, 1, hop, from), 2 * ms), std::vector<int>{0});
    const measurement_step late = targets.next(3 * ms);
    EXPECT_EQ(words(targets.take_events()), "plan 2 1, plan 3 1");
    EXPECT_EQ(tcp_hops(late.list), "1:3 1:4");
    EXPECT_EQ(tcp_hops(targets.next(3 * ms).list), "2:3 2:4");
    EXPECT_EQ(targets.answered(answer_of(1, 1, 3, "10.0.3.3"), 4 * ms), std::vector<int>{2});
    EXPECT_EQ(targets.answered(answer_of(2, 1, 3, "10.0.3.4"), 4 * ms), std::vector<int>{3});
    // Round 2: the routers of the first path are taken for the others';
    // one target probes each and its answer counts for all three.
    const measurement_step second = targets.next(1000 * ms);
    EXPECT_FALSE(second.list.probes.empty());
    const std::vector<measurement_event> plans = targets.take_events();
    ASSERT_EQ(plans.size(), 3u);
    for (const measurement_event& plan : plans) {
        EXPECT_TRUE(plan.shared[1] && plan.shared[2]) << plan.target;
        EXPECT_FALSE(plan.skipped[3]) << plan.target;
    }
    const std::vector<int> posted = targets.answered(answer_of(0, 2, 1, "10.0.1.1"), 1100 * ms);
    EXPECT_EQ(posted, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(targets.paths()[2].address[1], "10.0.1.1");
    EXPECT_TRUE(targets.answered(answer_of(5, 2, 1, "10.0.1.1"), 1100 * ms).empty())
        << "a target the prober never took";
    EXPECT_TRUE(targets.answered(answer_of(0, 4, 1, "10.0.1.1"), 1100 * ms).empty())
        << "a round never planned";
}

// Without any path known by then, the others sit the first round out.
TEST(MeasurementStrategy, TargetsLateInTheFirstRoundSendNothingWithoutAPath)
{
    targets_strategy targets({0, 1}, {v4("10.0.3.2"), v4("10.0.3.3")}, 2, 1.0, 0);
    EXPECT_EQ(targets.next(0).list.probes.size(), 58u);
    run_steps(targets, {{100 * ms, 0, 105 * ms, "plan 0 1"}, {500 * ms, 0, 1000 * ms, "plan 1 1"}});
}

TEST(MeasurementStrategy, TargetsOneShotSendsEveryBurstAndCloseNoRound)
{
    targets_strategy targets({0, 1}, {v4("10.0.3.2"), v4("10.0.3.3")}, 1, 1.0, 0);
    run_steps(targets, {{0, 58, 0, ""}, {0, 58, 0, ""}, {0, 0, receive_slice_us, ""},
                        {600000 * ms, 0, 600000 * ms + receive_slice_us, ""}});
    EXPECT_EQ(targets.answered(answer_of(1, 1, 4, "10.0.3.3", 5000.0), 600000 * ms),
              std::vector<int>{1});
    EXPECT_FALSE(targets.done(600000 * ms));
}

// A path of one router and the destination behind it, answered at once.
void answer_discovery(measurement_strategy& strategy, const probe_list& list, int64_t now,
                      std::vector<int>& posted)
{
    for (const probe_id& p : list.probes) {
        const char* from = p.ttl == 1 ? "10.0.1.1" : "10.0.9.9";
        for (int t : strategy.answered(answer_of(0, 1, p.ttl, from, 1.0, p.flow, true), now))
            posted.push_back(t);
    }
}

TEST(MeasurementStrategy, DiscoveriesOfSeveralTargetsRunOneAfterTheOther)
{
    const ip_address destination = v4("10.0.9.9");
    std::vector<measurement_sequence::part> parts;
    for (int target : {0, 2})
        parts.push_back({target, [=](int64_t start) -> std::unique_ptr<measurement_strategy> {
                             return std::make_unique<discovery_measurement>(
                                 destination, target, "t" + std::to_string(target) + " : ",
                                 0.95, start);
                         }});
    measurement_sequence sequence(std::move(parts), 0);
    std::vector<int> posted;
    std::string events;
    int64_t now = 0;
    int opened = -1;
    for (int i = 0; i < 10000 && !sequence.done(now); ++i) {
        for (const measurement_event& e : sequence.take_events())
            if (e.kind == ev::open_target) opened = e.target;
            else if (e.kind == ev::log) events += e.text + "\n";
        const measurement_step step = sequence.next(now);
        if (!step.list.probes.empty()) {
            sequence.sent(step.list, now);
            answer_discovery(sequence, step.list, now + ms, posted);
        }
        now += 10 * ms;
    }
    for (const measurement_event& e : sequence.take_events())
        if (e.kind == ev::log) events += e.text + "\n";
    EXPECT_TRUE(sequence.done(now));
    EXPECT_EQ(opened, 2);
    // Both discoveries ended, each named; the hops beyond the destination
    // are no hops of either.
    EXPECT_NE(events.find("t0 : Multipath discovery done"), std::string::npos) << events;
    EXPECT_NE(events.find("t2 : Multipath discovery done"), std::string::npos) << events;
    EXPECT_GT(sequence.probes_sent(), 0);
    EXPECT_NE(std::find(posted.begin(), posted.end(), 0), posted.end());
    EXPECT_NE(std::find(posted.begin(), posted.end(), 2), posted.end());
    discovery_measurement one(destination, 0, "", 0.95, 0);
    EXPECT_TRUE(one.answered(answer_of(0, 1, 1, "10.0.1.1", 1.0, 0, true), 0).empty())
        << "the trace's own probes are no flow";
    EXPECT_TRUE(one.answered(answer_of(0, 1, 1, "10.0.1.1", 1.0, 3, false), 0).empty())
        << "only TCP probes carry flows";
}

}  // namespace
