// Path MTU search: which packet size to try next towards the destination,
// and, once the largest that gets through is known, where the larger ones
// stop. Sizes are whole IP packets (header included), as link MTUs count
// them. A pure decision from the answers, so that the engine only sends
// what it is told and reports what came back.
//
// The size is searched by halving between the largest size known to get
// through and the smallest known not to, except that a router's
// "fragmentation needed" or "packet too big" names its next link's MTU,
// which is tried at once. Then one probe of the smallest size that does not
// get through goes out at every TTL short of the destination: routers
// before the narrow link answer with time exceeded, the router in front of
// it says the packet is too big (or drops it without a word: a black hole).
#pragma once

#include <vector>

// What a probe of one size, sent with the destination's TTL, brought back.
enum class mtu_answer {
    reached,  // the destination answered
    too_big,  // a router said the packet is too big for its next link
    silent,   // nothing came back
};

// What the search found. hop and reported_by are 0 when there is none.
struct path_mtu_result {
    int mtu = 0;          // the largest packet that reached the destination
    int hop = 0;          // the first hop that larger packets do not reach
    int reported_by = 0;  // the hop whose router said they were too big
    bool black_hole = false;
    int probes = 0;  // probes the search sent
};

bool operator==(const path_mtu_result& a, const path_mtu_result& b);

class mtu_search {
public:
    // `floor`: a size known to get through (the trace's own probes did, and
    // every IPv6 link carries 1280); `ceiling`: the largest size this
    // machine's link sends, tried first; `destination_hop`: the hop at
    // which the destination answered; `probe_limit`: the search's probes at
    // most, hop probes included.
    mtu_search(int floor, int ceiling, int destination_hop, int probe_limit = 20);

    struct step {
        enum class action { probe, locate, done } what = action::done;
        // probe: one packet of `size` with the destination's TTL; locate:
        // one of `size` at each TTL first_ttl..last_ttl.
        int size = 0;
        int first_ttl = 0;
        int last_ttl = 0;
    };
    step next() const;

    // The answer to the probe step of `size`; `reported_mtu` is what a
    // too_big answer named (0: nothing).
    void probed(int size, mtu_answer answer, int reported_mtu = 0);
    // What the locate step brought back, per TTL (index ttl): a time
    // exceeded, or a router saying the packet is too big.
    void located(const std::vector<bool>& time_exceeded, const std::vector<bool>& too_big);

    // Once next() says done.
    path_mtu_result result() const { return result_; }
    int probes() const { return result_.probes; }

private:
    int next_size() const;
    void finish_without_hop();

    int floor_;
    int ceiling_;
    int destination_hop_;
    int probe_limit_;
    int passes_;        // largest size known to get through
    int fails_ = 0;     // smallest size known not to, 0: none yet
    int reported_ = 0;  // the last MTU a router named, still to try
    bool said_too_big_ = false;
    bool located_ = false;
    bool done_ = false;
    path_mtu_result result_;
};
