// A multipath trace in rounds: the discovery first, then every round the
// probes of branch_schedule, so that each branch router and each link the
// discovery saw stays in sight. The answers of a round are kept as its
// branch_round and reported when the round closes, for the session's
// branch figures; they are not hop rows (the rows are the discovery's, and
// a destination-bound probe goes beyond the destination's hop). Pure.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "branch_figures.h"
#include "branch_plan.h"
#include "discovery_measurement.h"
#include "flow_routes.h"
#include "measurement_strategy.h"
#include "probe_schedule.h"

class branch_watch_strategy : public measurement_strategy {
public:
    // `rounds` watched rounds after the discovery (0: until stopped),
    // `interval_s` apart.
    branch_watch_strategy(const ip_address& destination, double confidence, int rounds,
                          double interval_s, int64_t start_us);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    void waited(int64_t now_us) override;
    bool done(int64_t now_us) override;
    int probes_sent() const override { return discovery_probes_ + watch_probes_; }

    // The plan once the discovery is done; null before.
    const branch_plan* plan() const { return schedule_ ? &schedule_->plan() : nullptr; }

private:
    void start_watch(int64_t now_us);
    void pass_discovery_events();
    void note_route(const reply& answer);

    ip_address destination_;
    wxString destination_text_;
    int rounds_;
    double interval_s_;
    std::unique_ptr<discovery_measurement> discovery_;
    int discovery_probes_ = 0;
    int watch_probes_ = 0;
    // Which router each flow reaches at each hop, from every answer seen.
    std::vector<flow_routes> hops_;
    std::optional<branch_schedule> schedule_;
    std::optional<round_schedule> timing_;
    // The open rounds, with their answers so far.
    std::map<int, branch_round> open_;
    int64_t start_us_;
    bool done_ = false;
};

// The plan in one Log line: how many flows watch how many branches.
std::string watch_plan_text(const branch_plan& plan);
