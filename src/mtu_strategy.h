// A path MTU search as a measurement: the one-shot burst first, whose
// answers show the path as any one-shot trace's do, then, once the
// destination answered and the hops below it had time to, probes of the
// sizes mtu_search names, each step's probes a round of their own, until it
// knows the largest packet that reaches the destination and the hop where
// larger ones stop. It reports what it found and two Log lines. Pure.
#pragma once

#include <optional>
#include <vector>

#include "measurement_strategy.h"
#include "mtu_search.h"

// How long a receive runs before the step's answers are looked at again.
constexpr int64_t mtu_slice_us = 5000;
// How long the one-shot burst may take to show the destination, and how
// long the hops below it then get to answer too.
constexpr int64_t mtu_path_wait_us = 3000000;
constexpr int64_t mtu_path_settle_us = 300000;
// Each step's answers are awaited four times the trace's slowest answer,
// within these bounds: a probe that is not answered by then was dropped.
constexpr int64_t mtu_min_step_wait_us = 250000;
constexpr int64_t mtu_max_step_wait_us = 2000000;

class path_mtu_strategy : public measurement_strategy {
public:
    // `ipv6`: the destination's family; `link_mtu`: the largest packet this
    // machine's link carries (0: not known), nothing larger is sent.
    path_mtu_strategy(bool ipv6, int link_mtu);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    // The burst's answers count for the trace; the sized probes' answers
    // only steer the search.
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    bool done(int64_t) override { return phase_ == phase::done; }
    // The burst carries the trace's UDP probes as a one-shot trace's does;
    // the sized probes are TCP alone.
    bool udp_beside() const override { return phase_ != phase::search; }

private:
    // What one step's probes brought back; its rounds first_round.. in the
    // order of their TTLs from first_ttl on.
    struct step_answers {
        int first_round = 0;
        int last_round = -1;
        int first_ttl = 0;
        bool reached = false;
        bool too_big = false;
        int reported_mtu = 0;
        std::vector<bool> expired;
        std::vector<bool> refused;
        int answered = 0;

        void take(const reply& answer);
        bool complete(const mtu_search::step& s) const;
    };

    enum class phase { burst, path, search, done };

    measurement_step wait_for_path(int64_t now_us);
    measurement_step search_step(int64_t now_us);
    void conclude_step();
    void finish(int64_t now_us);

    phase phase_ = phase::burst;
    bool ipv6_;
    int link_mtu_;
    // The burst's wait.
    int64_t give_up_us_ = 0;
    int destination_hop_ = 0;
    int64_t destination_at_us_ = 0;
    int64_t slowest_us_ = 0;
    // The search.
    std::optional<mtu_search> search_;
    int64_t step_wait_us_ = 0;
    int64_t search_started_us_ = 0;
    int round_ = 1;
    mtu_search::step step_;
    step_answers got_;
    bool step_out_ = false;   // step_'s probes left
    int64_t step_until_us_ = 0;
    bool looked_late_ = false;
};
