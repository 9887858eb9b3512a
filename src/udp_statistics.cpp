/*
 * Keeps the answers of each open round apart and adds them to the running figures of the hops when
 * the round closes, so a hop without an answer counts as a lost probe. A round must be opened
 * before answers to it or its closing have an effect.
 */
#include "udp_statistics.h"

#include <algorithm>
#include <cmath>

void udp_statistics::begin_round(int round)
{
    open_[round] = open_round{};
    // A round that never closed is dropped once the window of rounds passed.
    while (!open_.empty() && open_.begin()->first <= round - round_window)
        open_.erase(open_.begin());
}

void udp_statistics::answer(int round, int hop, double rtt_ms)
{
    const auto found = open_.find(round);
    // Only the first answer of a hop in a round counts; later duplicates leave its time as it was.
    if (found == open_.end() || hop < first_hop || hop > last_hop || found->second.answered[hop])
        return;
    found->second.answered[hop] = true;
    found->second.rtt_ms[hop] = rtt_ms;
}

void udp_statistics::close_round(int round, int end_hop)
{
    const auto found = open_.find(round);
    if (found == open_.end())
        return;
    for (int hop = first_hop; hop <= std::min(end_hop, last_hop); ++hop)
        count(hop, found->second.answered[hop], found->second.rtt_ms[hop]);
    // Erased once counted, so that closing the round again adds nothing.
    open_.erase(found);
}

const rtt_figures& udp_statistics::hop(int hop) const
{
    static const rtt_figures none;
    return hop >= first_hop && hop <= last_hop ? hops_[hop] : none;
}

// One probe: the running mean and squared deviations (Welford), best,
// worst, and the jitter between consecutive answered probes.
void udp_statistics::count(int hop, bool answered, double rtt_ms)
{
    rtt_figures& f = hops_[hop];
    ++f.sent;
    if (answered) {
        ++f.received;
        // Times of 10 and then 14 ms: delta is 4, the mean becomes 12 and the squares grow by 4 *
        // (14 - 12) = 8.
        const double delta = rtt_ms - f.mean_ms;
        f.mean_ms += delta / static_cast<double>(f.received);
        f.squares_ms2 += delta * (rtt_ms - f.mean_ms);
        f.best_ms = f.received == 1 ? rtt_ms : std::min(f.best_ms, rtt_ms);
        f.worst_ms = f.received == 1 ? rtt_ms : std::max(f.worst_ms, rtt_ms);
        f.last_ms = rtt_ms;
        if (previous_answered_[hop]) {
            f.jitter_sum_ms += std::fabs(rtt_ms - previous_ms_[hop]);
            ++f.jitter_pairs;
        }
        previous_ms_[hop] = rtt_ms;
    }
    // A lost probe breaks the chain, so no jitter is taken across the gap.
    previous_answered_[hop] = answered;
}
