// Fuzz target for the ledger of probes sent: any bytes as a run of sends,
// own-frame sightings and answers over a few targets, rounds, flows and
// TTLs (some out of range). An answer is timed exactly when its probe is on
// record, from the time the ledger says, and every other one is counted;
// a sighting counts only once and only for a probe on record; a send of a
// newer round forgets the rounds its target no longer keeps; the ledger
// never holds more than its window of rounds for each target; a probe on
// record names its own round by the numbers it carries, and the round
// keeps the marks given to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "probe_ledger.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int window = 1 + data[0] % 8;
    probe_ledger ledger(window);
    std::set<int> targets;
    int64_t clock = 0;
    long refused = 0;
    for (size_t i = 1; i + 5 <= size; i += 5) {
        const uint8_t* b = data + i;
        probe_id p;
        p.target = (b[0] >> 2) % 5 - 1;  // -1 is out of range
        p.round = b[1] % 40;             // round 0 is out of range
        p.flow = static_cast<uint16_t>(b[2] % 4 == 3 ? flow_count : b[2] % 4);
        p.kind = (b[2] & 0x80) ? probe_kind::icmp : probe_kind::tcp;
        p.ttl = b[3] % 32;               // 0, 30 and 31 are out of range
        clock += b[4];
        const std::optional<int64_t> before = ledger.timed_from(p);
        const int answers_before = ledger.answers(p);
        switch (b[0] & 3) {
        case 0:
        case 1: {
            ledger.sent(p, clock);
            if (!probe_in_range(p)) {
                check(!ledger.timed_from(p));
                break;
            }
            targets.insert(p.target);
            probe_id old = p;
            old.round = p.round - window;
            if (old.round >= 1) check(!ledger.timed_from(old));
            const std::optional<int64_t> after = ledger.timed_from(p);
            if (after) check(*after == clock && ledger.answers(p) == 0);
            break;
        }
        case 2: {
            const bool taken = ledger.stamped(p, clock);
            check(taken == before.has_value());
            if (taken && ledger.timed_from(p) != before) check(*ledger.timed_from(p) == clock);
            if (taken) {
                // Only the first sighting counts.
                const std::optional<int64_t> now = ledger.timed_from(p);
                check(ledger.stamped(p, clock + 1) && ledger.timed_from(p) == now);
            }
            break;
        }
        case 3: {
            const auto time = ledger.answered(p, clock);
            check(time.has_value() == before.has_value());
            if (!time) {
                ++refused;
                break;
            }
            check(time->round_trip_us == clock - *before);
            check(ledger.answers(p) == answers_before + 1);
            check(time->first == (answers_before == 0));
            break;
        }
        }
        if (ledger.timed_from(p)) {
            const auto carried = static_cast<uint32_t>(p.round - 1);
            check(ledger.round_at(p.target, carried, 0xFFFFu) == p.round);
            const unsigned bit = 1u << (p.ttl % 4);
            ledger.mark(p.target, p.round, bit);
            check((ledger.marks(p.target, p.round) & bit) != 0);
        }
        check(ledger.unmatched() == refused);
        check(ledger.size() <= targets.size() * static_cast<size_t>(window) * 3 * 2 * last_hop);
    }
    return 0;
}
