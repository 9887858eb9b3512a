// Watching every branch of a path round after round, once a discovery has
// found them: which of its flows to keep sending, and what each round sends.
//
// Every link the discovery saw must stay in sight: each router at a hop
// of several routers, and each edge into or out of such a hop, is passed
// by at least one watched flow. A flow keeps its 5-tuple, so it keeps its
// branch and every answer says which branch it took. Each round sends
// every watched flow to the destination (the destination's TCP answers
// cost no router anything) and, for the routers, only what each flow adds:
// its probes at the hops of several routers, and one flow's probe at each
// hop of one router, shared by all of them. Routers keep Linux's default
// ICMP limit (a burst of 6, then one a second per source), and a monitor
// that spent more than that would report the loss it causes: each router
// earns one probe per second of the round interval, and the probes it
// cannot take this round wait for a later one, the longest waiting first.
// Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <wx/string.h>

#include "flow_routes.h"
#include "probe_list.h"

// At most this many flows are watched, however many the discovery sent.
constexpr size_t watch_flow_limit = 64;
// The destination-bound probe goes this many TTLs beyond where the flow met
// the destination, so that a path that grows by a hop or two still reaches
// it (the destination answers a probe with TTL to spare all the same).
constexpr int watch_end_margin = 2;

struct watched_flow {
    uint16_t flow = 0;
    // The TTL of its destination-bound probe; 0 while the destination never
    // answered: then the flow is only sent at its branch hops.
    int end_ttl = 0;
};

struct branch_plan {
    std::vector<watched_flow> flows;  // in the order they were chosen
    // Hops (before the destination) whose flows reach several routers:
    // every watched flow is sent there.
    std::vector<int> split_hops;
    // Hops of one router that answered: the first watched flow is sent there.
    std::vector<int> shared_hops;
    // Routers and links that no flow within watch_flow_limit passes.
    int uncovered = 0;
};

// The plan for a discovery whose flows (TCP, 1 and up) reached the routers
// of `hops` (hops[h]: hop h; hops[0], the local machine, is not read).
// The fewest flows that pass every router of a split hop and every link
// that touches one, found greedily (the flow that adds most first, the
// lowest number on ties); a path without a split is watched by one flow.
branch_plan plan_branches(const std::vector<flow_routes>& hops, const wxString& destination,
                          size_t flow_limit = watch_flow_limit);

// The rounds of one plan. The routers' share of probes is kept from round
// to round, so a plan is given to one object for as long as it holds.
class branch_schedule {
public:
    branch_schedule(branch_plan plan, double interval_s);

    // Round `round` of `target`: every watched flow's destination-bound
    // probe, then the router probes each router can take now. `hops` tells
    // which router each flow reaches now; a flow not known at a hop may
    // reach any of its routers, and is charged to all of them. Probes are
    // TCP probes of their flow, matched as rounds.
    probe_list round(int target, int round, const std::vector<flow_routes>& hops);

    const branch_plan& plan() const { return plan_; }

private:
    struct slot {
        uint16_t flow;
        int ttl;
        int last_round;  // 0: never sent
    };

    std::vector<wxString> charged(const slot& s, const std::vector<flow_routes>& hops) const;

    branch_plan plan_;
    long interval_ms_;
    std::vector<slot> slots_;
    // Per router, the share earned and not yet spent, in milliseconds of
    // answering (1000 buys one probe).
    std::map<wxString, long> credit_ms_;
};
