// Which probes each target of a trace of several targets sends in a round.
// Routers limit the ICMP errors they send per peer, not per destination
// (Linux: a burst of 6, then one a second), and the routers near this
// machine are on every target's path: probed once per target, they would
// drop answers and look lossy. So a router gets at most one probe a second
// from the whole trace: the targets where it answers take turns probing it,
// and the targets that see it at the same hop take the answer of the one
// whose turn it was (the hop is shared). Probes that reach a target's own
// destination draw a TCP answer or an echo reply, which no router limits,
// and are always sent: a target whose destination has not answered yet
// sends them where the other targets' paths end, from its first round
// after one of them did, and shares the routers those paths agree on
// before that hop, so that every target is measured from then on rather
// than waiting for its turn at every router. The TTL of the destination's
// answer tells how many hops away it is: a path whose end is not known yet
// starts there, a guess that went past its destination is taken back to
// it, and an end that the answers' TTL confirms needs no probe past it.
// Below a router that a target learned itself, the hops towards this
// machine are those that the known paths through that router agree on,
// shared like any known router: a target asks only the hops near its
// destination that no other path told.
//
// Pure: the engine passes what the earlier rounds saw and keeps the state.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "probe_constants.h"

// What one target's earlier rounds saw.
struct target_path {
    std::string destination;
    // The latest address that answered at each hop (1..29); empty while
    // none did.
    std::array<std::string, hop_capacity> address;
    // Where that address is another target's answer, shared with this
    // one: the router this target is taken to have, not one it heard.
    std::array<bool, hop_capacity> borrowed{};
    // The hop of the destination as the TTL of its latest answer tells
    // (the hops that answer came back over); 0 while unknown.
    int distance = 0;
};

// What a target does at one hop in a round.
struct hop_plan {
    bool tcp = false;   // sends its TCP probe
    bool icmp = false;  // sends its echo probe
    // Sends nothing here, and counts the answer of this target's probe at
    // the same hop instead (the router is shared); -1: none.
    int shared_from = -1;

    bool sends() const { return tcp || icmp; }
    // Neither sends nor shares: the hop sits this round out and counts no
    // probe.
    bool skipped() const { return !sends() && shared_from < 0; }
};

using target_round = std::array<hop_plan, hop_capacity>;

class target_schedule {
public:
    // The plan of round `round` (1 and up) at `interval` seconds, one entry
    // per target. One target sends every hop with round_kinds, as a trace of
    // one target always did. With several, each router (by address, or a hop
    // whose router is not known yet) is probed by one target at a time, in
    // turns, and not more often than once a second; until a target's path
    // end is known all its hops count, then those up to one past it. A
    // target without a known end sends the hop where most known paths end
    // (or the one past its deepest answer) and the one past it, and takes
    // the routers that the paths of that length agree on at the hops
    // before.
    std::vector<target_round> plan(int round, double interval,
                                   const std::vector<target_path>& paths);
    // The hops that `targets`, which the plan of round `round` left without
    // a probe since no path was known then, send in that round now that
    // `paths` know more: each its guessed destination hops, as plan() would
    // give them, and no router (the round asked those already). A target
    // sends nothing while no path end is known.
    std::vector<target_round> late_plans(int round, double interval,
                                         const std::vector<target_path>& paths,
                                         const std::vector<size_t>& targets);

private:
    struct router_turns {
        int last_target = -1;  // the target that probed it last
        double credit = 1.0;   // seconds of budget, at most 1: a probe costs one
    };
    // Routers seen in the last plan; others are forgotten, so that the map
    // holds no more than the routers of the current paths.
    std::map<std::string, router_turns> routers_;
    // Where a target without a known end (by its destination) was last sent
    // its destination's probes, and how many plans since found that hop
    // still unanswered: after two, the guess is given up and its hops take
    // turns like those of any unknown path, so that a guess that hits a
    // router which does not answer them all costs no lasting loss.
    struct guess_state {
        int hop = 0;
        int misses = 0;
    };
    std::map<std::string, guess_state> guesses_;
    // The first hop of `path` that its destination's probes go to this
    // round (its end when known); 0: none. Keeps the guess in `kept`.
    int start_of(const target_path& path, int end, int common_end,
                 std::map<std::string, guess_state>& kept) const;
};
