/*
 * Applies one report of a running trace to the session and tells the listener about it.
 * apply_report picks the branch by the report's kind; answers, rounds and branch rounds have
 * helpers of their own. Where a report changes the session, that happens before the listener or a
 * hook is called, so they find the new state. The listener may be null and the function hooks
 * tested here may be unset: the session is still updated in full.
 */
#include "report_apply.h"

#include <algorithm>

#include "branch_plan.h"
#include "decimal_text.h"

namespace {

// Takes milliseconds and keeps three decimals: 12500 becomes "12.500".
wxString seconds_text(double ms)
{
    return wxString::FromAscii(fixed_decimals(ms / 1000.0, 3).c_str());
}

void apply_answer(trace_session& session, session_listener* listener, trace_report& item,
                  const report_hooks& hooks)
{
    // UDP replies leave here, so they neither go through count_round_answer nor trigger the
    // location and AS lookups below.
    if (item.record.udp_reply) {
        session.apply_udp_reply(item.record, item.capture_us, item.round);
        hop_update update;
        update.hop = item.record.hop;
        update.change = hop_change::udp_reply;
        update.reply = item.record;
        update.round = item.round;
        if (listener != nullptr) listener->on_hop_changed(session, update);
        return;
    }
    // An answer the round does not count changes nothing further and reaches no listener. Round 0
    // or below skips the count and is applied directly.
    if (item.round > 0 && !session.count_round_answer(item.round, item.record)) return;
    bool fresh_address = false;
    // Both callbacks also store their result in the item, which is why it is not const: the caller
    // can read there what was looked up. An unset hook gives an empty result.
    hop_update update = session.apply_reply(
        item.record, item.capture_us, item.elapsed_ms,
        [&](const wxString& host) {
            item.found = hooks.locate ? hooks.locate(host) : geo_result{};
            return item.found;
        },
        [&](const wxString& address) {
            item.as = hooks.as_of ? hooks.as_of(address) : as_info{};
            return item.as;
        },
        fresh_address, item.round);
    if (listener != nullptr) listener->on_hop_changed(session, update);
    // Comes after the listener call, so the hop's change is announced before any work on a new
    // address starts.
    if (fresh_address && hooks.on_fresh_address) hooks.on_fresh_address(item.record.address);
}

void apply_round(trace_session& session, session_listener* listener, const trace_report& item,
                 const report_hooks& hooks)
{
    if (item.kind == trace_report::what::round_started) {
        // The round is begun before its hops are marked as skipped, since skip_hop refers to it by
        // number. Both arrays are indexed by hop number, not from 0.
        session.begin_round(item.round, item.time_ms, round_kinds(item.round, hooks.interval));
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            if (item.skipped[hop]) session.skip_hop(item.round, hop);
            if (item.shared[hop]) session.mark_shared(hop);
        }
        return;
    }
    // close_round runs even without a listener, because the null test sits inside the loop; moving
    // it outside would leave rounds open. Changes are logged before the round is reported closed.
    for (const route_change& change : session.close_round(item.round))
        if (listener != nullptr)
            listener->on_log_line(wxString::Format("Route change at hop %d in round %d (%s s)",
                                                   change.hop, change.round,
                                                   seconds_text(change.time_ms)) +
                                  hooks.of_target + " : " + change.from + " -> " + change.to + " (" +
                                  kind_label(change.flow.kind) + " probes)");
    if (listener != nullptr) listener->on_round_closed(session, item.round);
}

// The first watched round starts the figures from the routers the
// discovery's flows reached.
void seed_branches(trace_session& session, const branch_round& round)
{
    branch_plan watched;
    // Collects each flow once, in order of first appearance: probes of flows 0, 1, 1, 2 give three
    // entries.
    for (const branch_probe& p : round.probes) {
        const bool known = std::any_of(watched.flows.begin(), watched.flows.end(),
                                       [&](const watched_flow& f) { return f.flow == p.flow; });
        if (!known) watched.flows.push_back({p.flow, 0});
    }
    // Sized by hop_capacity so that hop numbers index it directly; entries outside the probed
    // range stay empty.
    std::vector<flow_routes> hops(hop_capacity);
    for (int hop = first_hop; hop <= last_hop; ++hop) hops[hop] = session.hop(hop).flows;
    session.branches().seed(hops, session.destination(), watched);
}

void apply_branch_round(trace_session& session, session_listener* listener,
                        const trace_report& item, const report_hooks& hooks)
{
    // Seeding has to precede close_round, which compares against what the branches hold, and it is
    // skipped once they hold something so that later rounds keep the figures gathered so far.
    if (session.branches().empty()) seed_branches(session, item.watch);
    // Closes the round in the branches, not through session.close_round as apply_round does; here
    // too it must run without a listener.
    for (const flow_move& move : session.branches().close_round(item.watch))
        if (listener != nullptr)
            listener->on_log_line(wxString::Format("Route change at hop %d in round %d (%s s)",
                                                   move.hop, move.round,
                                                   seconds_text(move.time_ms)) +
                                  hooks.of_target + " : " + move.from + " -> " + move.to +
                                  wxString::Format(" (flow %u)", unsigned(move.flow)));
    if (listener != nullptr) listener->on_round_closed(session, item.round);
}

}  // namespace

// Expects reports in the order they arose, as a round's start must be applied before its answers
// and its close.
void apply_report(trace_session& session, session_listener* listener, trace_report& item,
                  const report_hooks& hooks)
{
    using what = trace_report::what;
    switch (item.kind) {
    case what::log:
        if (listener != nullptr) listener->on_log_line(item.text);
        break;
    case what::destination:
        session.set_destination(item.text);
        if (hooks.on_destination) hooks.on_destination(item.text);
        break;
    case what::refused: session.refuse(item.record.address, item.text); break;
    case what::answer: apply_answer(session, listener, item, hooks); break;
    case what::lookup:
        // One lookup can touch several hops, and each gets its own notice. The lookup is applied
        // even when nobody listens.
        for (const hop_update& update : session.apply_lookup(item.record))
            if (listener != nullptr) listener->on_hop_changed(session, update);
        break;
    case what::round_started:
    case what::round_closed: apply_round(session, listener, item, hooks); break;
    case what::branch_round: apply_branch_round(session, listener, item, hooks); break;
    case what::path_mtu: session.set_path_mtu(item.mtu); break;
    case what::ended:
        // The end is only passed on; the session itself is not changed here.
        if (listener != nullptr) listener->on_trace_ended(session, item.how);
        break;
    }
}
