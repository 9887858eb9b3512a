// What was sent, keyed by each probe's identity, for every measurement
// alike: a one-shot burst, rounds, the flows of a discovery and the probes
// of several targets are all probes with a target, a round, a flow, a kind
// and a TTL. The ledger keeps each one's send (the clock reading before it
// was handed to the link, then its own frame's capture stamp once seen)
// and how often it was answered, and times an answer from its own probe's
// send. Pure: the prober records and asks, the clock readings are given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "flow_routes.h"
#include "probe_constants.h"

// One probe, as a measurement asks for it and as its answer names it.
// Room for more (port) as measurements need them. Its size is how it is
// sent, not who it is: its answers name it by its numbers alone.
struct probe_id {
    int target = 0;      // 0 .. target_limit-1
    int round = 1;       // 1 and up; a one-shot burst is round 1
    uint16_t flow = 0;   // 0: the trace's own probes; 1 .. flow_count-1
    probe_kind kind = probe_kind::tcp;
    int ttl = first_hop;  // first_hop .. last_hop
    // Bytes of the whole IP packet, for a probe grown with payload (TCP
    // only); 0: the kind's own bare size.
    int size = 0;
};

bool operator==(const probe_id& a, const probe_id& b);
bool operator<(const probe_id& a, const probe_id& b);

// Whether the fields lie in their ranges (a probe outside them is never
// recorded, and no answer names one).
bool probe_in_range(const probe_id& p);

class probe_ledger {
public:
    // The rounds of each target kept at once: a probe is forgotten once its
    // target has sent a round `window` rounds newer.
    explicit probe_ledger(int window = round_window);

    // A probe handed to the link after the clock read `clock_us`. Sending
    // the same probe again starts its record anew. Out of range: ignored.
    void sent(const probe_id& p, int64_t clock_us);
    // The probe's own frame seen leaving, stamped `stamp_us`: only the
    // first sighting counts. False when the probe is not in the ledger.
    bool stamped(const probe_id& p, int64_t stamp_us);

    struct answer_time {
        int64_t round_trip_us;
        bool first;       // the probe's first answer
        bool by_clock;    // timed from the clock reading, its frame unseen
    };
    // An answer to `p` captured at `capture_us`: timed from the probe's
    // stamp, or from its clock reading when its frame was not seen. Nothing
    // (and counted in unmatched()) when `p` was never sent or is forgotten.
    std::optional<answer_time> answered(const probe_id& p, int64_t capture_us);

    // The time an answer to `p` is measured from; nothing when not sent.
    std::optional<int64_t> timed_from(const probe_id& p) const;
    // Answers so far to `p`.
    int answers(const probe_id& p) const;

    // Answers that named no probe in the ledger.
    long unmatched() const { return unmatched_; }
    // Probes on record.
    size_t size() const { return entries_.size(); }
    void clear();

private:
    struct entry {
        int64_t clock_us = 0;
        int64_t stamp_us = 0;
        bool stamped = false;
        int answers = 0;
    };
    using key = std::tuple<int, int, uint16_t, int, int>;  // target, round, flow, kind, ttl
    static key key_of(const probe_id& p);

    void forget_before(int target, int round);

    int window_;
    std::map<key, entry> entries_;
    std::map<int, int> newest_round_;  // of each target
    long unmatched_ = 0;
};
