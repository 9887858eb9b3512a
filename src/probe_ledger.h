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
#include <utility>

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

    // What a round has taken already, as marks its measurement gives
    // (bits of its own choosing, such as the kinds of answer that count
    // once a round): 0 for a round not on record.
    unsigned marks(int target, int round) const;
    // Adds marks to a round on record; ignored for one that is not.
    void mark(int target, int round, unsigned bits);
    // The round of `target` on record whose number less one is `index`
    // modulo period_mask + 1, as the numbers of a probe carry it: at most
    // one, since a target keeps fewer rounds than a period (a power of
    // two). Nothing when that round was never sent or is forgotten.
    std::optional<int> round_at(int target, uint32_t index, uint32_t period_mask) const;
    // The round, at most the target's newest, that such numbers name,
    // whether the ledger keeps it or not: nothing before the target's
    // first round, or for a round below 1.
    std::optional<int> carried_round(int target, uint32_t index, uint32_t period_mask) const;
    // Whether a round of the target lies below the window kept.
    bool forgotten(int target, int round) const;

    // Answers that named no probe in the ledger.
    long unmatched() const { return unmatched_; }
    // Probes on record.
    size_t size() const;
    void clear();

private:
    // One probe: the time its answers are measured from (its clock
    // reading, then its frame's stamp once seen). Packed to 12 bytes: a
    // trace of many targets keeps 58 of them for each target and round.
#pragma pack(push, 4)
    struct slot {
        int64_t from_us = 0;
        uint16_t answers = 0;  // stays at its maximum once there
        bool sent = false;
        bool stamped = false;
    };
#pragma pack(pop)
    // The probes of one target and round: those of flow 0 (every probe of
    // a burst or round) in place, a discovery's other flows as sent.
    struct block {
        unsigned marks = 0;
        slot own[2][hop_capacity];
        std::map<std::tuple<uint16_t, int, int>, slot> flows;  // flow, kind, ttl
    };
    using block_key = std::pair<int, int>;  // target, round

    const slot* slot_of(const probe_id& p) const;
    slot* slot_of(const probe_id& p);
    void forget_before(int target, int round);

    int window_;
    std::map<block_key, block> blocks_;
    std::map<int, int> newest_round_;  // of each target
    long unmatched_ = 0;
};
