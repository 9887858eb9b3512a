// Discovery of every branch of a path whose routers balance flows over
// equal-cost paths: which flows to send at which TTLs, and when a hop has
// been tried with enough flows. Each flow (a number, carried in the probe's
// source port) keeps one 5-tuple at every TTL, so it sees one consistent
// path. A pure decision from the clock and the answers, so that the engine
// only sends what it is told and reports what came back.
//
// Per hop the Multipath Detection Algorithm's stopping rule decides: once
// the flows answered there reach k routers, n(k) answers rule out a
// (k+1)th router that would take an equal share at 95 % confidence. The
// flows go out in bursts across all TTLs at once; the probes that expire
// at one hop are paced like a Linux router's ICMP rate limit (a burst of 6
// answers, then one a second, per source) for every router seen there,
// until a router answers more often than such a limit would let it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "probe_constants.h"

// The confidence per hop a discovery uses unless told otherwise. On a path
// of a 2-way and a 3-way diamond, 95 % per hop misses a branch for about 7 %
// of the routers' flow hashes, 99.6 % for under 1 % (discovery_miss_bench:
// 0.7 % for 30 probes more, 96 in all); a user who asks for every branch
// should get them, at the fewest probes that does.
constexpr double default_multipath_confidence = 0.996;

// The fewest answered flows at a hop whose flows reached `routers` routers
// (1 and up) so that the chance of a (routers+1)th equally likely router
// never having been reached is at most `risk`.
int mda_probes_needed(int routers, double risk = 0.05);

// One probe to send: flow `flow` (1 and up) with `ttl`.
struct flow_probe {
    int ttl;
    uint16_t flow;
};

bool operator==(const flow_probe& a, const flow_probe& b);

struct discovery_options {
    int max_ttl = last_hop;
    // The first flow goes out at TTLs 1 to this at once; the deeper TTLs
    // follow once a router (not the destination) answers at the deepest
    // of them, or once their wait ran out with some hop answered but not
    // the destination. Most paths end before it, and every TTL beyond the
    // destination would be one probe more that only reaches it again.
    int first_ttls = 16;
    // A router's burst of answers and the time it takes to earn one more.
    int router_burst = 6;
    int64_t router_refill_us = 1000000;
    // A probe not answered within this counts as lost.
    int64_t answer_wait_us = 1000000;
    // Flows beyond this are never used.
    uint16_t flow_limit = 255;
    // The chance, per hop, of stopping while one more equally likely
    // router has not been reached (mda_probes_needed).
    double risk = 0.05;
};

// A TTL at which a flow went unanswered after the same TTL answered others:
// a router there stopped answering (most often its ICMP rate limit).
struct discovery_silence {
    int ttl;
    uint16_t flow;
};

class discovery_strategy {
public:
    discovery_strategy(int64_t start_us, const discovery_options& options = {});

    // The probes due at `now_us`: the first call sends flow 1 at the first
    // TTLs (options.first_ttls), a later one at the rest when the path
    // goes deeper; later ones as many more flows per open hop as the stopping rule
    // still asks for and the pacing allows (a hop of several routers
    // followed by another also gets that one's flows, so that each link is
    // seen by them). The caller
    // sends them all, then waits until next_at_us().
    std::vector<flow_probe> next(int64_t now_us);
    // The probes next() gave left only at `now_us`: sending can wait for
    // the link (the gateway's hardware address, whose first request may go
    // unanswered for a second), and a probe's wait runs from when it left.
    void left_at(const std::vector<flow_probe>& probes, int64_t now_us);
    // Flow `flow` at `ttl` was answered from `router`; `destination`: by
    // the destination itself. Answers of probes not outstanding count once.
    void answered(int ttl, uint16_t flow, const std::string& router, bool destination,
                  int64_t now_us);
    // When next() may have more to send or a probe is due to count as lost.
    int64_t next_at_us(int64_t now_us) const;
    // Every hop up to the destination (or the last that answered) is done.
    bool done(int64_t now_us);
    // The silences found since the last call.
    std::vector<discovery_silence> take_silences();

    int probes_sent() const { return probes_sent_; }
    // The TTL at which the destination answered, 0 while it did not.
    int destination_ttl() const { return destination_ttl_; }
    // The routers that answered at `ttl`, each once.
    const std::set<std::string>& routers_at(int ttl) const { return hops_[ttl].routers; }

private:
    struct hop_state {
        int sent = 0;  // flows 1..sent went out at this TTL
        std::map<uint16_t, int64_t> outstanding;  // flow -> send time
        int answered = 0;
        int lost = 0;
        std::set<std::string> routers;
        double tokens = 0;
        int64_t refilled_us = 0;
        bool closed = false;
        bool silence_noted = false;
        // Once the hop's burst was spent, one flow goes out beyond it: a
        // router that answers more than its limit would allow has none,
        // and the hop is sent to without pacing.
        uint16_t trial_flow = 0;
        bool unpaced = false;
        std::map<std::string, std::pair<int64_t, int>> router_answers;  // first answer, count
    };

    // Moves the hops' lost probes and closes the hops that are done.
    void settle(int64_t now_us);
    void refill(hop_state& hop, int64_t now_us) const;
    // The flows this hop wants sent in all, by the stopping rule alone.
    int wanted(const hop_state& hop) const;
    // The flows `ttl` gets in all, the next hop's included where needed.
    int target(int ttl, int deepest) const;
    // The deepest TTL still worth probing (0 while not known).
    int reach() const;
    int capacity(const hop_state& hop) const;
    bool may_send(const hop_state& hop) const { return hop.unpaced || hop.tokens >= 1.0; }
    bool trial_due(const hop_state& hop, int wanted_here) const;
    // The router answered more often than a rate-limited one could.
    bool beyond_limit(const std::pair<int64_t, int>& answers, int64_t now_us) const;
    // Flow 1 is due at the TTLs beyond the first ones.
    bool deeper_due(int64_t now_us) const;
    void send_first_flow(int from_ttl, int to_ttl, int64_t now_us, std::vector<flow_probe>& probes);

    discovery_options options_;
    bool started_ = false;
    // Flow 1 went out at TTLs 1..probed_ttl_, the last of them at sent_deepest_us_.
    int probed_ttl_ = 0;
    int64_t sent_deepest_us_ = 0;
    int destination_ttl_ = 0;
    int highest_answered_ = 0;
    int probes_sent_ = 0;
    hop_state hops_[hop_capacity];
    std::vector<discovery_silence> silences_;
};
