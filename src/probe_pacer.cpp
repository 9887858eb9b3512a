/*
 * Tokens are brought up to date from the elapsed time before each decision, and a batch then waits
 * for the missing ones or takes them.
 */
#include "probe_pacer.h"

#include <algorithm>
#include <cmath>

int probe_rate_in_range(long rate)
{
    return static_cast<int>(std::clamp<long>(rate, 1, max_probe_rate));
}

probe_pacer::probe_pacer(int rate, int64_t now_us)
    : rate_(probe_rate_in_range(rate)), tokens_(rate_), filled_at_(now_us)
{
}

void probe_pacer::refill(int64_t now_us)
{
    // A reading older than the last refill adds nothing and does not move the clock back.
    if (now_us <= filled_at_) return;
    tokens_ = std::min(rate_, tokens_ + static_cast<double>(now_us - filled_at_) * rate_ / 1e6);
    filled_at_ = now_us;
}

int64_t probe_pacer::ready_at(int probes, int64_t now_us)
{
    refill(now_us);
    // At rate 100 a full bucket lets 250 probes go and drops to -150; one more probe then waits
    // 1.51 seconds.
    const double needed = std::min<double>(probes, rate_);
    if (tokens_ >= needed) return now_us;
    // Refilled from the latest reading on.
    return std::max(now_us, filled_at_) +
           static_cast<int64_t>(std::ceil((needed - tokens_) / rate_ * 1e6));
}

void probe_pacer::take(int probes, int64_t now_us)
{
    refill(now_us);
    tokens_ -= probes;
}

bool probe_pacer::try_take(int probes, int64_t now_us)
{
    if (ready_at(probes, now_us) > now_us) return false;
    tokens_ -= probes;
    return true;
}
