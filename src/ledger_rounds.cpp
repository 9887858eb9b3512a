/*
 * Finds the open round of a probe index and rebuilds, from the ledger's mark bits, which first
 * answers it has already had.
 */
#include "ledger_rounds.h"

// One bit per kind, so marks combine: 5 is a TCP answer and a TCP unreachable. Kinds that give 0
// are not tracked.
unsigned once_mark(reply_kind kind)
{
    switch (kind) {
    case reply_kind::tcp_answer: return 1u;
    case reply_kind::echo_reply: return 2u;
    case reply_kind::tcp_unreachable: return 4u;
    case reply_kind::icmp_unreachable: return 8u;
    default: return 0u;
    }
}

first_answers taken_in(unsigned marks)
{
    first_answers taken;
    for (reply_kind kind : {reply_kind::tcp_answer, reply_kind::echo_reply,
                            reply_kind::tcp_unreachable, reply_kind::icmp_unreachable})
        if (marks & once_mark(kind)) taken.note(kind);
    return taken;
}

std::optional<open_round> ledger_rounds::round_at(uint32_t index, uint32_t period_mask) const
{
    const std::optional<int> round = ledger_.round_at(target_, index, period_mask);
    if (!round) {
        const std::optional<int> carried = ledger_.carried_round(target_, index, period_mask);
        // *missed_ is written only for a carried round that the ledger has forgotten; otherwise it
        // keeps its value.
        if (carried && missed_ != nullptr && ledger_.forgotten(target_, *carried))
            *missed_ = *carried;
        return std::nullopt;
    }
    open_round found;
    static_cast<first_answers&>(found) = taken_in(ledger_.marks(target_, *round));
    found.round = *round;
    return found;
}
