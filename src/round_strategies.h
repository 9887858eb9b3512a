// The measurements of one target without flows: the one-shot burst, whose
// answers count until the trace is stopped, and rounds on the round
// schedule, whose answers count while their round is open. Pure.
#pragma once

#include "measurement_strategy.h"
#include "probe_schedule.h"

// One burst of every probe (or, when the process may not send, none), and
// every answer after it, until the trace is stopped.
class one_shot_strategy : public measurement_strategy {
public:
    explicit one_shot_strategy(bool send = true) : pending_(send) {}

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list&, int64_t) override {}
    std::vector<int> answered(const reply&, int64_t) override { return {0}; }
    bool done(int64_t) override { return false; }

private:
    bool pending_;
};

// A new round every interval until the last one, as round_schedule decides;
// each round's report starts before its probes leave and closes after its
// wait, and an answer counts while its round is open and within its wait.
class rounds_strategy : public measurement_strategy {
public:
    rounds_strategy(int rounds, double interval_s, int64_t start_us);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    bool done(int64_t) override { return done_; }

private:
    round_schedule schedule_;
    bool done_ = false;
};

// The warning of rounds faster than routers answer, as a Log line; empty
// when they are not.
std::string rounds_warning(double interval_s);
