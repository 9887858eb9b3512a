// Statistics of a trace of several rounds: per hop and probe kind the probes
// sent and answered, loss, and the round-trip times (last, average, best,
// worst, standard deviation, jitter); the addresses that answered at each
// hop; the rounds in which the router a flow reached at a hop changed; and
// a short per-round
// history for charts. Pure: the engine tells it when a round's burst left,
// which answers came and when a round closed.
//
// Memory stays bounded however long a trace runs: running figures per hop,
// the last history_rounds rounds of history, the last timeline_limit route
// changes and at most address_limit addresses per hop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <wx/string.h>

#include "bounded_ring.h"
#include "flow_routes.h"
#include "probe_constants.h"

// How rounds follow each other. Routers limit the ICMP errors they send:
// Linux gives each peer a bucket of 6, refilled at one a second. So that
// the trace does not cause the loss it reports, each router gets at most
// one probe a second on average: round 1 sends both kinds, and below two
// seconds between rounds the later rounds send TCP and echo probes by turns.
constexpr double shortest_round_interval = 0.1;  // seconds
constexpr double longest_round_interval = 60.0;
constexpr double default_round_interval = 1.0;
constexpr double shortest_round_wait = 3.0;

// The interval held to its range.
double round_interval_in_range(double seconds);
// How long a round waits for its answers: the larger of 3 s and the
// interval. An answer that comes later counts as lost.
double round_wait(double interval);
probe_kinds round_kinds(int round, double interval);
// Whether routers would get more than one probe a second on average.
bool routers_may_limit(double interval);

// The figures of one probe kind at one hop over the closed rounds.
struct rtt_figures {
    long sent = 0;      // probes of closed rounds that counted at this hop
    long received = 0;  // of those, answered
    double last_ms = 0.0;
    double best_ms = 0.0;
    double worst_ms = 0.0;
    double mean_ms = 0.0;
    double squares_ms2 = 0.0;  // sum of squared deviations from the mean
    double jitter_sum_ms = 0.0;
    long jitter_pairs = 0;

    // Percentage of the probes sent that got no answer; 0 when none was sent.
    double loss_pct() const;
    double avg_ms() const { return mean_ms; }
    // Sample standard deviation (n - 1); 0 below two answers.
    double stdev_ms() const;
    // Mean of |rtt(i) - rtt(i-1)| over consecutive probes of this kind that
    // were both answered; 0 without such a pair.
    double jitter_ms() const;
};

// Both kinds' figures as one: sums of probes and answers, the mean of all
// answers, the best and worst of both, jitter over both kinds' pairs; the
// last time is the first figures' when they have one.
rtt_figures combined(const rtt_figures& a, const rtt_figures& b);

struct address_answers {
    wxString address;
    long answers = 0;
    long tcp = 0;   // of those, answers to TCP probes
    long icmp = 0;  // and to echo probes
};

// One probe of one round at a hop, for the latency chart.
struct round_sample {
    int round = 0;
    float rtt_ms = 0.0f;  // when answered
    bool lost = false;
};

// The probes of one kind a hop keeps for the charts.
constexpr size_t history_limit = 3600;
using sample_history = bounded_ring<round_sample, history_limit>;

struct hop_statistics {
    rtt_figures tcp;
    rtt_figures icmp;
    // Every address that answered at this hop, in order of first answer.
    std::vector<address_answers> addresses;
    // The last history_rounds probes of each kind, oldest first.
    sample_history tcp_history;
    sample_history icmp_history;
    // Whether the last probe of each kind was answered, and its time.
    bool tcp_previous_answered = false;
    double tcp_previous_ms = 0.0;
    bool icmp_previous_answered = false;
    double icmp_previous_ms = 0.0;
    // The router each flow reached here in the last round that answered it.
    flow_routes flows;
    // The latest route change reported here: when another flow then makes
    // the same change, it is the same router replaced, not a second change.
    wxString changed_from;
    wxString changed_to;
};

// A flow reached another router at a hop than in an earlier round. Flows
// that take different branches of equal-cost paths are no change; the
// first flow that shows a router replaced reports it.
struct route_change {
    int round = 0;
    double time_ms = 0.0;  // when the round's burst left, since the trace started
    int hop = 0;
    wxString from;
    wxString to;
    probe_flow flow;  // the flow that showed it
};

class round_statistics {
public:
    static constexpr size_t history_rounds = history_limit;
    static constexpr size_t timeline_limit = 3600;
    static constexpr size_t address_limit = 32;

    // Round `round` left `time_ms` after the trace started, with these probes.
    void begin_round(int round, double time_ms, probe_kinds kinds);
    // The open round sent no probe at `hop` (another target probed its
    // router, or none did): the hop counts nothing in it.
    void skip_hop(int round, int hop);
    // An answer of an open round; `ends_path` when it was the destination's
    // TCP answer or echo reply, or an unreachable. Ignored for a round that
    // is not open and for a second answer of a kind at a hop in one round.
    void record_answer(int round, int hop, bool tcp, const wxString& address, double rtt_ms,
                       bool ends_path);
    // Whether an answer that ends the path at `hop` lies beyond where closed
    // rounds found the path of that kind to end: the probe of the last hop
    // was lost, and a deeper one reached the destination. A round closes
    // with its path at the known end then, so the lost probe counts as lost
    // and the deeper hop counts nothing; the engine keeps such an answer out
    // of the rows, so the destination does not show twice. A router that
    // answers at the known end (the path got longer) makes the end unknown
    // again.
    bool beyond_known_end(int hop, bool tcp, bool ends_path) const;
    // Closes a round: its probes at the hops up to where the path ends
    // count, the unanswered ones as lost. Returns the route changes it showed.
    std::vector<route_change> close_round(int round);

    // Closed rounds.
    long rounds_completed() const { return completed_; }
    // A round began (the trace is one of rounds).
    bool rounds_begun() const { return begun_; }
    // A round, open or closed, sent a probe of the kind at the hop (hops a
    // trace of several targets leaves out of a target's rounds are not).
    bool probed(int hop, probe_kind kind) const;
    bool probed(int hop) const { return probed(hop, probe_kind::tcp) || probed(hop, probe_kind::icmp); }
    bool is_open(int round) const { return find(round) != nullptr; }
    const hop_statistics& hop(int hop) const { return hops_[hop]; }
    const std::deque<route_change>& route_changes() const { return changes_; }
    // The hop lost probes of this kind, and the farthest hop behind it that
    // counts them lost fewer: the loss is at this router alone (likely its
    // ICMP rate limit), not on the path.
    bool loss_at_router_only(int hop, bool tcp) const;

private:
    struct kind_answer {
        bool answered = false;
        double rtt_ms = 0.0;
        wxString address;
    };
    struct open_round {
        int round = 0;
        double time_ms = 0.0;
        probe_kinds kinds = probe_kinds::both;
        kind_answer tcp[hop_capacity];
        kind_answer icmp[hop_capacity];
        bool skipped[hop_capacity] = {};
        int tcp_end = 0;                 // nearest hop that ended the path, 0: none
        int icmp_end = 0;
    };

    const open_round* find(int round) const;
    open_round* find(int round);
    static int path_end(int round_end, int& known_end, int deepest);
    static void forget_end_if_passed(const kind_answer (&answers)[hop_capacity], int round_end,
                                     int& known_end);
    void count_probe(hop_statistics& at, bool tcp, int round, const kind_answer& answer);
    void note_address(int hop, const wxString& address, bool tcp);
    void note_route(hop_statistics& at, int hop, const open_round& r, probe_kind kind,
                    std::vector<route_change>& found);

    hop_statistics hops_[hop_capacity];
    std::deque<open_round> open_;
    std::deque<route_change> changes_;
    long completed_ = 0;
    bool begun_ = false;
    // The hops closed rounds sent each kind to.
    bool tcp_probed_[hop_capacity] = {};
    bool icmp_probed_[hop_capacity] = {};
    // Where the path of each kind ended in the latest round that showed it,
    // and the deepest hop that ever answered each kind.
    int tcp_known_end_ = 0;
    int icmp_known_end_ = 0;
    int tcp_deepest_ = 0;
    int icmp_deepest_ = 0;
};
