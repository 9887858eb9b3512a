// The clock that schedules probes and bounds waits: steady, so that a step
// of the wall clock neither stalls nor hurries a trace. Capture stamps stay
// on the wall clock (the kernel's); what the schedules compare with them is
// a round trip, measured by the prober in the stamps' own clock.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t steady_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
