// The schedule of a trace of several rounds, step by step on a table of
// clock readings: which round goes out with which kinds, when rounds close,
// how long the engine waits, when the trace ends, and which answers count.
#include <gtest/gtest.h>

#include <vector>

#include "probe_schedule.h"

namespace {

using a = probe_step::action;
using k = probe_kinds;
constexpr int64_t ms = 1000;
constexpr int64_t grace = 100 * ms;
constexpr int64_t slice = 1000 * ms;

struct expected_step {
    int64_t now;
    a what;
    int round;        // send, close
    k kinds;          // send
    int64_t until;    // wait
};

struct schedule_case {
    const char* name;
    int rounds;
    double interval_s;
    std::vector<expected_step> steps;
};

// A send is followed by sent() at the same reading. The wait before a round
// closes is 3 s (the interval when longer) and 0.1 s of grace.
const schedule_case cases[] = {
    {"three rounds a second apart: kinds by turns, each closed 3.1 s after it left",
     3,
     1.0,
     {{0, a::send, 1, k::both, 0},
      {0, a::wait, 0, k::both, 1000 * ms},
      {1000 * ms, a::send, 2, k::tcp, 0},
      {1500 * ms, a::wait, 0, k::both, 2000 * ms},
      {2000 * ms, a::send, 3, k::icmp, 0},
      {2000 * ms, a::wait, 0, k::both, 3000 * ms},  // the slice
      {3000 * ms, a::wait, 0, k::both, 3100 * ms},
      {3100 * ms, a::close, 1, k::both, 0},
      {3100 * ms, a::wait, 0, k::both, 4100 * ms},
      {4100 * ms, a::close, 2, k::both, 0},
      {5200 * ms, a::close, 3, k::both, 0},
      {5200 * ms, a::done, 0, k::both, 0}}},
    {"a late send keeps the pace; later by more than an interval, the next goes at once; a "
     "due send comes before due closes",
     0,
     2.0,
     {{0, a::send, 1, k::both, 0},
      {0, a::wait, 0, k::both, 1000 * ms},
      {2500 * ms, a::send, 2, k::both, 0},  // 2 s and more apart: both kinds
      {2500 * ms, a::wait, 0, k::both, 3100 * ms},
      {7000 * ms, a::send, 3, k::both, 0},
      {7000 * ms, a::send, 4, k::both, 0},
      {7000 * ms, a::close, 1, k::both, 0},
      {7000 * ms, a::close, 2, k::both, 0},
      {7000 * ms, a::wait, 0, k::both, 8000 * ms}}},
    {"an interval below the shortest is held to 0.1 s",
     2,
     0.01,
     {{0, a::send, 1, k::both, 0},
      {0, a::wait, 0, k::both, 100 * ms},
      {100 * ms, a::send, 2, k::tcp, 0},
      {100 * ms, a::wait, 0, k::both, 1100 * ms}}},
};

TEST(round_schedule, steps)
{
    for (const schedule_case& c : cases) {
        SCOPED_TRACE(c.name);
        round_schedule schedule(c.rounds, c.interval_s, 0, grace, slice);
        for (const expected_step& e : c.steps) {
            SCOPED_TRACE(e.now);
            const probe_step step = schedule.next(e.now);
            ASSERT_EQ(step.what, e.what);
            if (e.what == a::send || e.what == a::close) {
                EXPECT_EQ(step.round, e.round);
            }
            if (e.what == a::send) {
                EXPECT_EQ(step.kinds, e.kinds);
                schedule.sent(step.round, e.now);
            }
            if (e.what == a::wait) {
                EXPECT_EQ(step.until_us, e.until);
            }
        }
    }
}

// An answer counts by its own round trip while its round is open.
TEST(round_schedule, answers_count_while_their_round_waits)
{
    round_schedule schedule(2, 1.0, 0, grace, slice);
    schedule.sent(schedule.next(0).round, 0);
    EXPECT_TRUE(schedule.counts(1, 3000 * ms));
    EXPECT_FALSE(schedule.counts(1, 3000 * ms + 1));  // in the grace: late
    EXPECT_FALSE(schedule.counts(2, 10 * ms));        // not sent yet
    schedule.sent(schedule.next(1000 * ms).round, 1000 * ms);
    EXPECT_TRUE(schedule.counts(2, 10 * ms));
    EXPECT_EQ(schedule.next(3100 * ms).what, a::close);
    EXPECT_FALSE(schedule.counts(1, 10 * ms));  // closed
}

}  // namespace
