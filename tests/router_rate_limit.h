// A Linux router's ICMP answers to one source, as the kernel limits them by
// default: a burst of 6, then one a second. For simulated routers in tests
// and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>

struct rate_limit {
    double tokens = 6;
    int64_t at_us = 0;
    bool take(int64_t now_us)
    {
        tokens = std::min(6.0, tokens + static_cast<double>(now_us - at_us) / 1e6);
        at_us = now_us;
        if (tokens < 1.0) return false;
        tokens -= 1.0;
        return true;
    }
};
