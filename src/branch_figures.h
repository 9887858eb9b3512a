// The figures of each branch of a watched multipath path, round by round:
// per router at a hop of several routers, its own answers (loss and time of
// the probes that expired there) and what the flows through it took to the
// destination ("through": their destination-bound probes). A flow whose
// router at a hop changes moved (a rehash, a branch gone, a new one): that
// is a route change of the flow, never loss, and its later probes count
// for the router it reaches now. Pure: the engine hands over each closed
// round with what its probes met.
//
// Memory stays bounded: at most watch_flow_limit flows, router_limit
// routers per hop and move_limit moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include <wx/string.h>

#include "flow_routes.h"
#include "round_statistics.h"

// One probe of a closed round of the watch.
struct branch_probe {
    uint16_t flow = 0;
    int ttl = 0;
    bool to_destination = false;  // the flow's destination-bound probe
    bool answered = false;
    wxString address;  // who answered
    bool from_destination = false;
    double rtt_ms = 0.0;
};

struct branch_plan;
struct probe_list;

struct branch_round {
    int round = 0;
    double time_ms = 0.0;  // when it was sent, since the trace started
    std::vector<branch_probe> probes;
};

// The round of the probes of `list` (each unanswered so far): which of
// them are destination-bound, the plan's end TTLs say.
branch_round branch_round_of(const probe_list& list, const branch_plan& plan, double time_ms);
// Marks the answer of flow `flow` at `ttl`; false when the round sent no
// such probe or it was answered already.
bool note_branch_answer(branch_round& round, uint16_t flow, int ttl, const wxString& address,
                        bool from_destination, double rtt_ms);

// A flow reached another router at a hop than before.
struct flow_move {
    int round = 0;
    double time_ms = 0.0;
    int hop = 0;
    uint16_t flow = 0;
    wxString from;
    wxString to;
};

// Running figures with their own jitter pair.
struct branch_series {
    rtt_figures figures;
    bool previous_answered = false;
    double previous_ms = 0.0;
    void count(bool answered, double rtt_ms);
};

struct branch_router {
    wxString address;
    branch_series own;      // the probes that expired at it
    branch_series through;  // the destination-bound probes of the flows through it
};

class branch_figures {
public:
    static constexpr size_t router_limit = 32;
    static constexpr size_t move_limit = 3600;

    // The routers the discovery saw each watched flow of `plan` reach, so
    // that the first rounds count for them before every hop was probed.
    void seed(const std::vector<flow_routes>& hops, const wxString& destination,
              const branch_plan& plan);
    // Closes a round: the answers at the hops first (a flow that answers
    // from another router moved), then each flow's destination-bound probe
    // counts for the routers the flow passes at the split hops. A
    // destination-bound probe that a router answered (the path grew beyond
    // it) counts nowhere. Returns the moves it showed.
    std::vector<flow_move> close_round(const branch_round& round);

    long rounds() const { return rounds_; }
    bool empty() const { return rounds_ == 0; }
    // Whether the watched flows reach several routers at `hop` now.
    bool split(int hop) const;
    // Every router a flow reached at `hop`, in order of first sight, once
    // there were two or more; empty before.
    const std::vector<branch_router>& routers(int hop) const;
    const branch_router* router(int hop, const wxString& address) const;
    // The flows that reach `address` at `hop` now.
    std::vector<uint16_t> flows_at(int hop, const wxString& address) const;
    // One flow's destination-bound probes; null for a flow never counted.
    const rtt_figures* flow_through(uint16_t flow) const;
    const std::deque<flow_move>& moves() const { return moves_; }

private:
    struct flow_state {
        wxString at[hop_capacity];  // its router per hop, latest answer
        branch_series through;
    };

    branch_router* entry(int hop, const wxString& address);

    std::map<uint16_t, flow_state> flows_;
    std::vector<branch_router> hops_[hop_capacity];
    std::deque<flow_move> moves_;
    long rounds_ = 0;
};
