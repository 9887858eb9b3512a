// The ledger of probes sent, on tables of sends, own-frame sightings and
// answers for each kind of measurement: every answer timed from its own
// probe, whichever target, round or flow it is, and answers to probes
// never sent or long forgotten refused and counted.
#include "probe_ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr auto tcp = probe_kind::tcp;
constexpr auto icmp = probe_kind::icmp;
constexpr auto udp = probe_kind::udp;

probe_id at(int target, int round, uint16_t flow, probe_kind kind, int ttl)
{
    return probe_id{target, round, flow, kind, ttl};
}

enum class op { send, stamp, answer };

struct step {
    op what;
    probe_id p;
    int64_t t;
    // answer: the round trip, or -1 when refused; stamp: 1 if taken.
    int64_t expected = 0;
    bool first = true;
    bool by_clock = false;
};

struct scenario {
    const char* mode;
    int window;
    std::vector<step> steps;
    long unmatched;
};

TEST(probe_ledger, answers_are_timed_from_their_own_probe)
{
    const scenario cases[] = {
        {"one-shot burst: a stamped probe is timed from its stamp, an unseen one by the clock",
         round_window,
         {{op::send, at(0, 1, 0, tcp, 1), 1000},
          {op::send, at(0, 1, 0, icmp, 1), 1002},
          {op::send, at(0, 1, 0, tcp, 2), 1004},
          {op::stamp, at(0, 1, 0, tcp, 1), 1010, 1},
          {op::stamp, at(0, 1, 0, tcp, 1), 1400, 1},  // seen twice: the first counts
          {op::answer, at(0, 1, 0, tcp, 1), 1500, 490},
          {op::answer, at(0, 1, 0, icmp, 1), 1502, 500, true, true},
          {op::answer, at(0, 1, 0, tcp, 2), 1604, 600, true, true},
          {op::answer, at(0, 1, 0, tcp, 1), 1700, 690, false}},
         0},
        {"discovery: two flows at one TTL keep a send time each",
         round_window,
         {{op::send, at(0, 1, 1, tcp, 5), 1000},
          {op::send, at(0, 1, 2, tcp, 5), 2000},
          {op::stamp, at(0, 1, 2, tcp, 5), 2001, 1},
          {op::answer, at(0, 1, 1, tcp, 5), 2500, 1500, true, true},
          {op::answer, at(0, 1, 2, tcp, 5), 2600, 599},
          {op::send, at(0, 1, 1, tcp, 5), 3000},  // sent again: timed from then on
          {op::answer, at(0, 1, 1, tcp, 5), 3100, 100, true, true}},
         0},
        {"rounds: each round of a TTL is timed from its own send",
         round_window,
         {{op::send, at(0, 1, 0, tcp, 3), 0},
          {op::send, at(0, 2, 0, tcp, 3), 1000000},
          {op::answer, at(0, 2, 0, tcp, 3), 1000300, 300, true, true},
          {op::answer, at(0, 1, 0, tcp, 3), 1000400, 1000400, true, true}},
         0},
        {"UDP: a third kind at the same TTL, timed apart from the other two",
         round_window,
         {{op::send, at(0, 1, 0, tcp, 6), 100},
          {op::send, at(0, 1, 0, icmp, 6), 200},
          {op::send, at(0, 1, 0, udp, 6), 300},
          {op::stamp, at(0, 1, 0, udp, 6), 310, 1},
          {op::answer, at(0, 1, 0, udp, 6), 1000, 690},
          {op::answer, at(0, 1, 0, tcp, 6), 1000, 900, true, true},
          {op::answer, at(0, 1, 0, udp, 7), 1000, -1},
          {op::send, at(0, 1, 0, static_cast<probe_kind>(3), 6), 400},
          {op::answer, at(0, 1, 0, static_cast<probe_kind>(3), 6), 1000, -1}},
         2},
        {"several targets: the first target is one of them, no more",
         round_window,
         {{op::send, at(0, 1, 0, icmp, 4), 100},
          {op::send, at(3, 1, 0, icmp, 4), 900},
          {op::stamp, at(3, 1, 0, icmp, 4), 905, 1},
          {op::answer, at(3, 1, 0, icmp, 4), 1000, 95},
          {op::answer, at(0, 1, 0, icmp, 4), 1000, 900, true, true},
          {op::answer, at(2, 1, 0, icmp, 4), 1000, -1}},
         1},
        {"answers to probes never sent, or of a round long gone, are refused",
         2,
         {{op::send, at(0, 1, 0, tcp, 1), 0},
          {op::send, at(0, 2, 0, tcp, 1), 10},
          {op::answer, at(0, 1, 0, tcp, 1), 20, 20, true, true},
          {op::send, at(0, 3, 0, tcp, 1), 30},  // round 1 is forgotten
          {op::answer, at(0, 1, 0, tcp, 1), 40, -1},
          {op::stamp, at(0, 1, 0, tcp, 1), 40, 0},
          {op::send, at(0, 1, 0, tcp, 1), 50},  // too old to be sent again
          {op::answer, at(0, 1, 0, tcp, 1), 60, -1},
          {op::answer, at(0, 2, 0, tcp, 1), 60, 50, true, true},
          {op::answer, at(0, 3, 0, icmp, 1), 60, -1},
          {op::answer, at(0, 3, 7, tcp, 1), 60, -1},
          {op::send, at(0, 3, 0, tcp, 30), 70},  // out of range: never recorded
          {op::answer, at(0, 3, 0, tcp, 30), 80, -1}},
         5},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.mode);
        probe_ledger ledger(c.window);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (s.what) {
            case op::send: ledger.sent(s.p, s.t); break;
            case op::stamp: EXPECT_EQ(ledger.stamped(s.p, s.t), s.expected == 1); break;
            case op::answer: {
                const auto time = ledger.answered(s.p, s.t);
                if (s.expected < 0) {
                    EXPECT_FALSE(time.has_value());
                    break;
                }
                ASSERT_TRUE(time.has_value());
                EXPECT_EQ(time->round_trip_us, s.expected);
                EXPECT_EQ(time->first, s.first);
                EXPECT_EQ(time->by_clock, s.by_clock);
                break;
            }
            }
        }
        EXPECT_EQ(ledger.unmatched(), c.unmatched);
    }
}

// A trace of rounds without end keeps only its last window of rounds.
TEST(probe_ledger, rounds_without_end_stay_within_the_window)
{
    probe_ledger ledger(round_window);
    for (int round = 1; round <= 1000; ++round)
        for (int target = 0; target < 3; ++target)
            for (int ttl = first_hop; ttl <= last_hop; ++ttl) {
                ledger.sent(at(target, round, 0, tcp, ttl), round * 1000);
                ledger.sent(at(target, round, 0, icmp, ttl), round * 1000);
            }
    EXPECT_EQ(ledger.size(), size_t{3} * round_window * 2 * last_hop);
    EXPECT_FALSE(ledger.timed_from(at(1, 1000 - round_window, 0, tcp, 9)).has_value());
    EXPECT_EQ(ledger.timed_from(at(1, 1001 - round_window, 0, tcp, 9)), (1001 - round_window) * 1000);
}

// The round that the numbers a probe carries name (modulo their period),
// among the rounds of a target the ledger keeps, and what each round took.
TEST(probe_ledger, rounds_are_found_by_the_numbers_their_probes_carry)
{
    constexpr uint32_t tcp_period = 0xFFFFFFFFu / round_sequence_stride;
    constexpr uint32_t echo_period = 0xFFFFu;
    struct round_case {
        const char* name;
        std::vector<int> sent;  // rounds of target 0, in this order
        int target;
        uint32_t index;  // the round less one, as carried
        uint32_t period;
        std::optional<int> expected;
    };
    const round_case cases[] = {
        {"round 1 alone", {1}, 0, 0, tcp_period, 1},
        {"an older round still kept", {1, 2, 3}, 0, 1, tcp_period, 2},
        {"a round not sent yet", {1, 2}, 0, 2, tcp_period, std::nullopt},
        {"a round skipped", {1, 3}, 0, 1, tcp_period, std::nullopt},
        {"a round forgotten past the window", {1, 65}, 0, 0, tcp_period, std::nullopt},
        {"the oldest round of a full window", {2, 65}, 0, 1, tcp_period, 2},
        {"the echo numbers wrap: 65537 carries round 1's", {65537}, 0, 0, echo_period, 65537},
        {"round 1 while only 65537 is kept", {65537}, 0, 0, tcp_period, std::nullopt},
        {"another target's round", {1}, 1, 0, tcp_period, std::nullopt},
    };
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_ledger ledger(round_window);
        for (int round : c.sent) ledger.sent(at(0, round, 0, tcp, 1), round);
        EXPECT_EQ(ledger.round_at(c.target, c.index, c.period), c.expected);
    }
    {
        // What the numbers name even when the ledger no longer keeps it.
        probe_ledger ledger(round_window);
        for (int round : {1, 65}) ledger.sent(at(0, round, 0, tcp, 1), round);
        EXPECT_EQ(ledger.carried_round(0, 0, tcp_period), 1);
        EXPECT_TRUE(ledger.forgotten(0, 1));
        EXPECT_FALSE(ledger.forgotten(0, 2));  // kept, though never sent
        EXPECT_EQ(ledger.carried_round(0, 65, tcp_period), std::nullopt);  // not sent yet
        EXPECT_EQ(ledger.carried_round(1, 0, tcp_period), std::nullopt);
        EXPECT_FALSE(ledger.forgotten(1, 1));
    }

    probe_ledger ledger(2);
    ledger.sent(at(0, 1, 0, tcp, 1), 0);
    ledger.sent(at(0, 2, 0, icmp, 5), 0);
    ledger.mark(0, 1, 1u);
    ledger.mark(0, 1, 4u);
    ledger.mark(0, 3, 2u);  // not on record: no marks kept for it
    EXPECT_EQ(ledger.marks(0, 1), 5u);
    EXPECT_EQ(ledger.marks(0, 2), 0u);
    ledger.sent(at(0, 3, 0, tcp, 1), 0);  // round 1 forgotten, with its marks
    EXPECT_EQ(ledger.marks(0, 3), 0u);
    EXPECT_EQ(ledger.marks(0, 1), 0u);
    ledger.mark(0, 1, 1u);
    EXPECT_EQ(ledger.marks(0, 1), 0u);
}

}  // namespace
