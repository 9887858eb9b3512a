// The figures of a trace's UDP probes over its rounds, per hop as the other
// kinds have them (round_statistics.h): a round's probes count at every hop
// up to the end of the path once the round closes, answered or lost. Pure.
#pragma once

#include <map>

#include "probe_constants.h"
#include "round_statistics.h"

class udp_statistics {
public:
    void begin_round(int round);
    // The UDP probe of `hop` in the open round `round` was answered.
    void answer(int round, int hop, double rtt_ms);
    // Counts the round's probes at hops 1..end_hop; a round not open counts
    // nothing.
    void close_round(int round, int end_hop);
    const rtt_figures& hop(int hop) const;

private:
    struct open_round {
        bool answered[hop_capacity] = {};
        double rtt_ms[hop_capacity] = {};
    };
    void count(int hop, bool answered, double rtt_ms);

    std::map<int, open_round> open_;
    rtt_figures hops_[hop_capacity];
    bool previous_answered_[hop_capacity] = {};
    double previous_ms_[hop_capacity] = {};
};
