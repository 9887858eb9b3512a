// The metrics of a trace's targets for Prometheus: per target, hop and
// probe kind the probes sent and lost, a histogram of round-trip times and
// the route changes, each hop's address and AS number, and whether the
// destination answered in the latest round. Pure: the front end tells it
// when a target's round closed and asks for the exposition text.
//
// Memory stays bounded: the series of a target cover its hops 1..29 at
// most. When a target's path gets shorter for good, the series of the hops
// beyond its new end are dropped (and start again from zero should the path
// grow back). "For good": every one of drop_after_rounds closed rounds in a
// row ended the path before those hops (60 rounds, a minute at the default
// interval); a shorter path that lasts less keeps its series, so that a
// path flapping between two lengths does not reset counters.
#pragma once

#include <string>
#include <vector>

#include "trace_session.h"

struct metrics_target {
    std::string name;  // the target as given on the command line
    const trace_session* session = nullptr;
};

class target_metrics {
public:
    static constexpr int drop_after_rounds = 60;
    // Upper bounds of the round-trip time buckets, in seconds.
    static const std::vector<double>& rtt_bounds();

    // Target `target`'s session closed round `round`: its answers go into
    // the histograms, its route changes into the counts, and its path's
    // length is followed.
    void round_closed(int target, const trace_session& session, int round);
    // Hops with series for the target (its path's length, or longer while
    // a shorter path is not yet for good).
    int exported_hops(int target) const;

    // The exposition text of every target.
    std::string text(const std::vector<metrics_target>& targets) const;

private:
    struct kind_series {
        std::vector<long> buckets;  // per rtt_bounds entry, not cumulative
        double sum_seconds = 0.0;
        long count = 0;
        int last_round = 0;  // the latest round counted
    };
    struct hop_series {
        kind_series tcp;
        kind_series icmp;
        long tcp_route_changes = 0;
        long icmp_route_changes = 0;
    };
    struct target_series {
        std::vector<hop_series> hops;  // index hop; hop 0 unused
        int shorter_rounds = 0;        // closed rounds in a row with a shorter path
        int shorter_length = 0;        // the longest path of those rounds
        int last_change_round = 0;     // the latest route change counted
        bool reached = false;          // in the latest round
    };

    static void count_samples(kind_series& series, const sample_history& history);
    target_series& series_of(int target);

    std::vector<target_series> targets_;
};
