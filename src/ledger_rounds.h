// The reply matcher's view of one target's rounds in a probe ledger: a
// round is open while the ledger keeps its probes, and the answers that
// count once a round are kept as the ledger's marks of that round. Pure.
#pragma once

#include "probe_ledger.h"
#include "reply.h"

// The mark of an answer that counts once a round (the first-answer kinds);
// 0 for every other kind.
unsigned once_mark(reply_kind kind);
// The first answers a round took, from its marks.
first_answers taken_in(unsigned marks);

class ledger_rounds : public round_finder {
public:
    // `missed`, when given, takes the round of numbers that name a round
    // the ledger has let go.
    ledger_rounds(const probe_ledger& ledger, int target, int* missed = nullptr)
        : ledger_(ledger), target_(target), missed_(missed)
    {
    }
    std::optional<open_round> round_at(uint32_t index, uint32_t period_mask) const override;

private:
    const probe_ledger& ledger_;
    int target_;
    int* missed_;
};
