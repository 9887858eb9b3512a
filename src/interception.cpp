/*
 * Decides whether something nearer than the destination answered TCP in its name.
 * find_interception takes the nearest such answer, works out its way back from the TTL left,
 * places the destination by echo, and gives up at the first step that lacks evidence or speaks for
 * the destination itself.
 */
#include "interception.h"

#include <cstdlib>

#include "trace_session.h"

namespace {

constexpr int usual_initial_ttls[] = {64, 128, 255};

// The hop nearest to this machine where the latest answer of the kind came
// from the destination as an answer (not an unreachable); 0 for none.
int destination_answer_hop(const trace_session& trace, bool tcp)
{
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        const kind_answer& a = tcp ? trace.hop(hop).tcp : trace.hop(hop).icmp;
        if (a.answered && a.address == trace.destination() && a.unreachable == no_unreachable)
            return hop;
    }
    return 0;
}

// The deepest hop whose latest echo answer came from a router, not from
// the destination; 0 for none.
int deepest_echo_router(const trace_session& trace)
{
    for (int hop = last_hop; hop >= first_hop; --hop) {
        const kind_answer& a = trace.hop(hop).icmp;
        if (a.answered && a.address != trace.destination())
            return hop;
    }
    return 0;
}

bool flows_split_before(const trace_session& trace, int hop)
{
    for (int before = first_hop; before < hop; ++before)
        if (trace.hop(before).flows.split())
            return true;
    return false;
}

}  // namespace

int return_hops(int reply_ttl)
{
    if (reply_ttl <= 0)
        return 0;
    // The values must ascend, or a larger one would match first. A TTL of 60 gives 64 + 1 - 60 =
    // 5, and 120 gives 128 + 1 - 120 = 9.
    for (const int initial : usual_initial_ttls)
        if (reply_ttl <= initial)
            return initial + 1 - reply_ttl;
    return 0;
}

std::optional<interception> find_interception(const trace_session& trace)
{
    if (trace.destination().empty() || !trace.refusal().empty())
        return std::nullopt;
    const int hop = destination_answer_hop(trace, true);
    if (hop == 0)
        return std::nullopt;
    const kind_answer& tcp = trace.hop(hop).tcp;
    const int back = return_hops(tcp.reply_ttl);
    if (back == 0)
        return std::nullopt;

    interception found;
    found.hop = hop;
    found.destination = trace.destination();
    found.return_hops = back;
    const int echo_reply = destination_answer_hop(trace, false);
    if (echo_reply != 0) {
        found.destination_hop = echo_reply;
        found.destination_seen = true;
    } else {
        const int forwarded = deepest_echo_router(trace);
        if (forwarded != 0)
            found.destination_hop = forwarded + 1;
    }
    // This also ends the case where echo placed nothing and destination_hop is still 0.
    if (found.destination_hop <= hop)
        return std::nullopt;
    // A tie counts as no evidence. With the answer at hop 3 and the destination at 7, a way back
    // of 4 passes (1 < 3), while 5 does not (2 and 2).
    if (std::abs(back - hop) >= std::abs(back - found.destination_hop))
        return std::nullopt;
    if (flows_split_before(trace, hop))
        return std::nullopt;

    // Without an echo answer from a router at this hop the middlebox stays unnamed, but the
    // finding stands.
    const kind_answer& echo = trace.hop(hop).icmp;
    if (echo.answered && echo.address != trace.destination())
        found.middlebox = echo.address;
    return found;
}

wxString intercepted_cell(const interception& found)
{
    const wxString role = "middlebox for " + found.destination;
    return found.middlebox.empty() ? role : found.middlebox + " (" + role + ")";
}
