// The one pacing rule for probes, in the engine and in the probe helper
// alike: a bucket refilled at `rate` probes a second that holds one
// second's worth at most. A batch may leave once the bucket holds it (a
// batch larger than a second's worth once the bucket is full); leaving
// takes its probes, which may leave the bucket below empty for a while.
#pragma once

#include <cstdint>

#include "probe_constants.h"

// Probes a second that any trace sends at most: as many as 100 whole
// bursts (both kinds at every hop).
constexpr int max_probe_rate = 100 * 2 * last_hop;

// A rate held to 1 .. max_probe_rate.
int probe_rate_in_range(long rate);

class probe_pacer {
public:
    // Full at `now_us` (any clock, as long as every call uses the same).
    probe_pacer(int rate, int64_t now_us);

    // The earliest time from now_us on at which `probes` may leave.
    int64_t ready_at(int probes, int64_t now_us);
    // `probes` leave at now_us, ready or not.
    void take(int probes, int64_t now_us);
    // Takes them only if they may leave at now_us.
    bool try_take(int probes, int64_t now_us);

    int rate() const { return static_cast<int>(rate_); }

private:
    void refill(int64_t now_us);

    double rate_;
    double tokens_;
    int64_t filled_at_;
};
