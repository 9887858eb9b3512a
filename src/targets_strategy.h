// Several targets through one prober, on one round schedule: each round's
// plan comes from target_schedule, so that the routers the targets share
// are not asked more often than they answer, and each target's probes of a
// round are a list of their own (the engine paces list by list). An answer
// of a shared router counts for every target that took it this round. One
// round (a one-shot trace) sends every target's whole burst, and its
// answers count until the trace is stopped. In the first round, the targets
// that wait for their turn at every unknown router send their destination's
// probes as soon as the first path is known, where it ends. Pure.
#pragma once

#include <deque>
#include <map>
#include <utility>

#include "measurement_strategy.h"
#include "probe_schedule.h"
#include "target_schedule.h"

class targets_strategy : public measurement_strategy {
public:
    // `targets`: the engine's number of each target the prober took, in
    // the prober's order (its answers name that order); `destinations`:
    // their addresses, as the answers name them.
    targets_strategy(std::vector<int> targets, const std::vector<ip_address>& destinations,
                     int rounds, double interval_s, int64_t start_us);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    bool done(int64_t) override { return done_; }

    // What the rounds saw of each target's path so far (prober's order).
    const std::vector<target_path>& paths() const { return paths_; }

private:
    void start_round(int round, int64_t now_us);
    void report_plans(int round, const std::vector<target_round>& plan,
                      const std::vector<size_t>& targets);
    void queue_list(size_t target, int round, const target_round& hops);
    // The targets that the first round left out since no path was known,
    // sent their destination's probes once a path is (or without them at
    // the deadline).
    bool late_due(int64_t now_us) const;
    void send_late();

    std::vector<int> targets_;
    bool one_shot_;
    double interval_s_;
    std::vector<target_path> paths_;
    round_schedule rounds_;
    target_schedule schedule_;
    // A round's plan, and for each target and hop the targets that share
    // its probe there (target * hop_capacity + hop).
    struct round_plan {
        int round = 0;
        std::vector<target_round> plan;
        std::map<size_t, std::vector<int>> sharers;
    };
    // The plans of the rounds still open, oldest first.
    std::deque<round_plan> plans_;
    // The lists of the round being sent, one per target, in order.
    std::deque<probe_list> queued_;
    bool burst_sent_ = false;
    bool done_ = false;
    std::vector<size_t> late_;
    int64_t late_until_us_ = 0;
    // Some target's destination answered.
    bool an_end_known_ = false;
};
