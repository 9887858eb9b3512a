// What every measurement looks like to the engine: a pure decision of what
// to send next and when, told of each answer and of the time passing, that
// says when it is done and what the engine must report on the way (rounds
// started and closed, the plans of a round's hops, log lines). The engine
// has one loop for all of them: it asks next(), paces the list it is given,
// sends it through the prober, receives until the step's deadline, and
// posts the answers that answered() accepts for the targets it names.
//
// The strategies (one-shot burst, rounds, multipath discovery, several
// targets in rounds) hold no threads, sockets or clocks of their own: every
// call gets the steady time, so that they are tested on tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mtu_search.h"
#include "branch_figures.h"
#include "probe_list.h"
#include "reply.h"

// Something the engine reports, in the order the strategy made it.
struct measurement_event {
    enum class what {
        log,            // a Log line
        round_started,  // round `round` of `target` starts now
        round_closed,   // round `round` of `target` waited long enough
        open_target,    // the next probes are `target`'s: open the capture for it
        path_mtu,       // what a path MTU search found, in `mtu`
        branch_round,   // a watched round of branches closed: `watch` holds what it met
    };
    what kind = what::log;
    int target = 0;  // the engine's number of the target (0: the first host)
    int round = 0;
    std::string text;  // of a log line, UTF-8
    // A round's report carries the time since the trace started.
    bool stamped = true;
    // A started round's plan for the target's hops: skipped hops and hops
    // whose router this round is shared with another target.
    bool planned = false;
    hop_set skipped{};
    hop_set shared{};
    path_mtu_result mtu{};
    branch_round watch;
};

// What to do at the time next() was asked.
struct measurement_step {
    // Probes to send as soon as the pacing lets them leave; empty: none.
    probe_list list;
    // With nothing to send: receive until then and ask again.
    int64_t until_us = 0;
};

class measurement_strategy {
public:
    virtual ~measurement_strategy() = default;

    // What to send at `now_us`, or until when to wait; asked again after
    // each send and each wait. Deadlines that passed (rounds to close,
    // probes to count as lost) are settled here.
    virtual measurement_step next(int64_t now_us) = 0;
    // The list next() gave left at `at_us` (after the pacing held it).
    virtual void sent(const probe_list& list, int64_t at_us) = 0;
    // An answer the prober matched, at `now_us`: the targets whose session
    // gets it (none when it does not count), each posted in this order.
    virtual std::vector<int> answered(const reply& answer, int64_t now_us) = 0;
    // The receive that next() asked for ended at `now_us` (its deadline, or
    // an interrupt).
    virtual void waited(int64_t now_us) { (void)now_us; }
    // The measurement ended by itself; a strategy that runs until stopped
    // never is.
    virtual bool done(int64_t now_us) = 0;
    // What the engine must report, since the last call, oldest first.
    std::vector<measurement_event> take_events()
    {
        std::vector<measurement_event> taken;
        taken.swap(events_);
        return taken;
    }
    // Probes the measurement counts as sent (a discovery's flows).
    virtual int probes_sent() const { return 0; }
    // Whether a trace's UDP port adds its probes beside each hop of the
    // list next() gave last (flows never get them).
    virtual bool udp_beside() const { return true; }

protected:
    void log(std::string text)
    {
        measurement_event event;
        event.text = std::move(text);
        events_.push_back(std::move(event));
    }
    void report(measurement_event event) { events_.push_back(std::move(event)); }

private:
    std::vector<measurement_event> events_;
};
