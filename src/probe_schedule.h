// What a trace of several rounds does next: send a round's burst, close a
// round whose wait is over, wait, or end. A pure decision from the time and
// what was sent, so that the engine only carries it out: it sends the
// bursts it is told to, reports the rounds it is told to close, and counts
// only the answers the schedule accepts. Another measurement (discovery of
// the branches of equal-cost paths) can decide its own next step behind
// the same calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>

#include "probe_constants.h"

// A round closes this long after its wait ended, so that frames captured
// just before the end have been handed over; what counts is the answer's
// round trip.
constexpr int64_t round_close_grace_us = 100000;

// How long one receive waits before the trace thread looks at a stop
// request again (a stop also interrupts it at once).
constexpr int64_t receive_slice_us = 1000000;

// A matched answer's round trip, as the schedules compare it.
inline int64_t round_trip_us(double rtt_ms) { return static_cast<int64_t>(std::llround(rtt_ms * 1000.0)); }

struct probe_step {
    enum class action {
        send,   // send round `round` with `kinds`, then tell sent()
        close,  // round `round` waited long enough: it counts from now on
        wait,   // receive answers until `until_us`, then ask again
        done,   // the last round closed
    };
    action what = action::wait;
    int round = 0;
    probe_kinds kinds = probe_kinds::both;
    int64_t until_us = 0;
};

class round_schedule {
public:
    // rounds: 0 for no end. interval_s between rounds (held to its range);
    // a round waits round_wait(interval) for its answers and `grace_us`
    // more before it closes; a wait lasts at most `slice_us`, so that the
    // engine looks at a stop request that often. start_us: when the first
    // round is due.
    round_schedule(int rounds, double interval_s, int64_t start_us, int64_t grace_us,
                   int64_t slice_us);

    // The step due at `now_us`: a send before a close, a close before the
    // end. A send moves the next round one interval on, or to now when the
    // send comes late, so that a slow send moves the later rounds rather
    // than bunching them; a close forgets the round.
    probe_step next(int64_t now_us);
    // The burst of `round` left at `at_us`: it is open from then on.
    void sent(int round, int64_t at_us);
    // An answer of `round` that came `round_trip_us` after its probe left
    // counts: the round is open and the answer came within its wait. (The
    // schedule's clock is steady; the round trip is measured in the
    // capture stamps' clock.)
    bool counts(int round, int64_t round_trip_us) const;

    double interval_s() const { return interval_s_; }

private:
    struct open_round {
        int round;
        int64_t sent_us;
    };

    bool more() const { return rounds_ == 0 || next_round_ <= rounds_; }

    int rounds_;
    double interval_s_;
    int64_t interval_us_;
    int64_t wait_us_;
    int64_t grace_us_;
    int64_t slice_us_;
    int next_round_ = 1;
    int64_t next_at_us_;
    std::deque<open_round> open_;
};
