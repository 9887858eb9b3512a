// The one pacing rule: when a batch of probes may leave, on a table of
// clock readings, and the rate every front end and the probe helper hold
// it to.
#include "probe_pacer.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t ms = 1000;

TEST(probe_pacer, batches_leave_as_the_bucket_refills)
{
    // Each step: at `now`, a batch of `probes` asks; it may leave at
    // `ready`, and leaves then (take at `ready`).
    const struct {
        const char* what;
        int rate;
        std::vector<std::tuple<int64_t, int, int64_t>> steps;  // now, probes, ready
    } cases[] = {
        {"a full bucket lets a second's worth go at once", 100,
         {{0, 58, 0}, {0, 42, 0}, {0, 1, 10 * ms}}},
        {"the bucket refills at the rate", 1000, {{0, 1000, 0}, {0, 58, 58 * ms}, {500 * ms, 100, 500 * ms}}},
        {"a batch beyond a second's worth waits for a full bucket and leaves a debt", 10,
         {{0, 58, 0}, {0, 1, 4900 * ms}, {4900 * ms, 10, 5900 * ms}}},
        {"a full bucket holds no more than a second's worth", 100,
         {{0, 100, 0}, {60000 * ms, 100, 60000 * ms}, {60000 * ms, 1, 60010 * ms}}},
        {"a clock read earlier than the last changes nothing", 100,
         {{0, 100, 0}, {1000 * ms, 50, 1000 * ms}, {900 * ms, 50, 900 * ms}, {900 * ms, 1, 1010 * ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        probe_pacer pacer(c.rate, 0);
        for (const auto& [now, probes, ready] : c.steps) {
            EXPECT_EQ(pacer.ready_at(probes, now), ready) << now << " " << probes;
            pacer.take(probes, ready);
        }
    }
}

TEST(probe_pacer, try_take_refuses_without_taking)
{
    probe_pacer pacer(max_probe_rate, 0);
    EXPECT_TRUE(pacer.try_take(max_probe_rate - 20, 0));
    EXPECT_FALSE(pacer.try_take(21, 0));
    EXPECT_TRUE(pacer.try_take(20, 0));
    EXPECT_FALSE(pacer.try_take(1, 0));
    EXPECT_TRUE(pacer.try_take(58, 10 * ms));  // 58 probes refill in 10 ms at 5800 a second
}

TEST(probe_pacer, rates_are_held_to_what_the_helper_sends)
{
    EXPECT_EQ(max_probe_rate, 5800);
    const struct {
        long asked;
        int held;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {1000, 1000}, {5800, 5800}, {5801, 5800}, {1000000, 5800}};
    for (const auto& c : cases) {
        EXPECT_EQ(probe_rate_in_range(c.asked), c.held) << c.asked;
        EXPECT_EQ(probe_pacer(static_cast<int>(c.asked), 0).rate(), c.held) << c.asked;
    }
}

}  // namespace
