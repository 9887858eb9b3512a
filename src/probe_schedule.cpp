#include "probe_schedule.h"

#include <algorithm>
#include <cmath>

#include "round_statistics.h"

round_schedule::round_schedule(int rounds, double interval_s, int64_t start_us, int64_t grace_us,
                               int64_t slice_us)
    : rounds_(std::max(0, rounds)),
      interval_s_(round_interval_in_range(interval_s)),
      interval_us_(static_cast<int64_t>(std::llround(interval_s_ * 1e6))),
      wait_us_(static_cast<int64_t>(std::llround(round_wait(interval_s_) * 1e6))),
      grace_us_(grace_us),
      slice_us_(slice_us),
      next_at_us_(start_us)
{
}

probe_step round_schedule::next(int64_t now_us)
{
    probe_step step;
    if (more() && now_us >= next_at_us_) {
        step.what = probe_step::action::send;
        step.round = next_round_;
        step.kinds = round_kinds(next_round_, interval_s_);
        ++next_round_;
        // With a 1 s interval and a round due at 5 s, a call at 5.2 s sets 6 s, one at 7.5 s sets
        // 7.5 s.
        next_at_us_ = std::max(next_at_us_ + interval_us_, now_us);
        return step;
    }
    if (!open_.empty() && now_us >= open_.front().sent_us + wait_us_ + grace_us_) {
        step.what = probe_step::action::close;
        step.round = open_.front().round;
        open_.pop_front();
        return step;
    }
    if (!more() && open_.empty()) {
        step.what = probe_step::action::done;
        return step;
    }
    step.until_us = now_us + slice_us_;
    if (more()) step.until_us = std::min(step.until_us, next_at_us_);
    if (!open_.empty())
        step.until_us = std::min(step.until_us, open_.front().sent_us + wait_us_ + grace_us_);
    return step;
}

void round_schedule::sent(int round, int64_t at_us) { open_.push_back({round, at_us}); }

bool round_schedule::counts(int round, int64_t round_trip_us) const
{
    for (const open_round& r : open_)
        if (r.round == round) return round_trip_us <= wait_us_;
    return false;
}
