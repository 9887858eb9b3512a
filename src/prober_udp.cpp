/*
 * Sends a list's UDP probes and turns captured frames back into timed answers. send() enters each
 * probe in the ledger and opens its round's state; handle_frame() then stamps the probe's own
 * frame or passes an answer to reply_of(), which gets the round trip from the ledger. The port in
 * matching_ is the switch: while it is 0, frames are left to the caller. No lock guards this
 * shared state, so sending and frame handling must not overlap.
 */
#include "prober_udp.h"

#include <wx/time.h>

namespace {

int64_t clock_us() { return wxGetUTCTimeUSec().GetValue(); }

}  // namespace

bool udp_probes::has_udp(const probe_list& list)
{
    // Port 0 turns the kind off, even if the list holds UDP probes.
    if (list.udp_port == 0)
        return false;
    for (const probe_id& p : list.probes)
        if (p.kind == probe_kind::udp)
            return true;
    return false;
}

void udp_probes::send(const probe_list& list, const probe_context& base,
                      const packet_sender& sender, const prober::log_sink& log)
{
    // A trace begins with a one-shot burst, round 1 or a discovery's flows:
    // what the last one sent is forgotten, and a trace without UDP matches
    // no UDP answer.
    bool first_round = list.matching != probe_matching::rounds;
    for (const probe_id& p : list.probes)
        first_round = first_round || (list.matching == probe_matching::rounds && p.round == 1);
    // A changed port also starts anew, since the probes on record went to the old one.
    if (first_round || matching_.port != list.udp_port) {
        ledger_.clear();
        for (round_state& r : rounds_)
            r = round_state{};
        matching_.newest_round = 1;
        matching_.port = 0;
    }
    if (!has_udp(list))
        return;
    matching_.port = list.udp_port;
    flows_ = list.matching == probe_matching::flows;
    for (const probe_id& p : list.probes) {
        if (p.kind != probe_kind::udp || !probe_in_range(p))
            continue;
        if (p.target != 0) {
            if (!logged_other_targets_)
                log("UDP probes go to the first target only");
            logged_other_targets_ = true;
            continue;
        }
        probe_context context = base;
        context.round = p.round;
        context.flow = p.flow;
        // Rounds share slots modulo round_window: round 1 + round_window takes over round 1's slot
        // and clears it, while a second list of the same round keeps what was already answered.
        round_state& state = rounds_[p.round % round_window];
        if (state.round != p.round)
            state = round_state{p.round};
        if (p.round > matching_.newest_round)
            matching_.newest_round = p.round;
        const udp_probe probe = build_udp_probe(context, list.udp_port, p.ttl);
        int64_t handed_over = 0;
        if (!sender(probe.bytes, probe.length, handed_over))
            log("pcap_sendpacket failed");
        // A probe whose send failed is entered too. A reading of 0 means the link gave no time, so
        // the clock is read here.
        ledger_.sent(p, handed_over != 0 ? handed_over : clock_us());
    }
}

bool udp_probes::handle_frame(const match_context& context, const uint8_t* frame,
                              size_t captured_length, int64_t timestamp_us, bool at_tap,
                              const prober::answer_sink& on_answer)
{
    if (matching_.port == 0)
        return false;
    // The flow setting comes from the last UDP list sent, not from the caller's context.
    match_context udp_context = context;
    udp_context.flows = flows_;
    if (const auto sent = match_sent_udp_probe(udp_context, matching_, frame, captured_length)) {
        if (at_tap)
            ledger_.stamped(probe_id{0, sent->round, sent->flow, probe_kind::udp, sent->hop},
                            timestamp_us);
        return true;
    }
    const auto answer = match_udp_reply(udp_context, matching_, frame, captured_length);
    if (!answer)
        return false;
    // An answer that reply_of() turns down is still consumed, so the caller does not try it as
    // another kind.
    if (const auto made = reply_of(*answer, timestamp_us))
        on_answer(*made, timestamp_us);
    return true;
}

int udp_probes::unnamed_hop(int round, uint16_t flow) const
{
    const round_state& state = rounds_[round % round_window];
    // If routers answered at TTL 1, 2 and 4, the search starts at 5: the silent TTL 3 is passed
    // over.
    for (int ttl = state.router_ttl + 1; ttl <= last_hop; ++ttl)
        if (ledger_.timed_from(probe_id{0, round, flow, probe_kind::udp, ttl}))
            return ttl;
    return 0;
}

std::optional<reply> udp_probes::reply_of(const udp_reply& answer, int64_t timestamp_us)
{
    int hop = answer.hop;
    int round = answer.round;
    // Hop 0 marks an answer that names no probe; it is credited to the newest round sent.
    if (hop == 0) {
        round = matching_.newest_round;
        hop = unnamed_hop(round, answer.flow);
        if (hop == 0)
            return std::nullopt;
    }
    round_state& state = rounds_[round % round_window];
    // The slot now belongs to another round, so this answer came too late to count.
    if (state.round != round)
        return std::nullopt;
    const bool destination = answer.kind != udp_reply_kind::time_exceeded;
    // The destination's first answer of a round counts, and the first
    // unreachable; every router's time exceeded does.
    if (!flows_ && answer.kind == udp_reply_kind::answer && state.answered)
        return std::nullopt;
    if (!flows_ && answer.kind == udp_reply_kind::unreachable && state.unreachable)
        return std::nullopt;
    const auto time =
        ledger_.answered(probe_id{0, round, answer.flow, probe_kind::udp, hop}, timestamp_us);
    // The round's flags are set only after this check, so an answer that cannot be timed does not
    // use up the place of the first one.
    if (!time)
        return std::nullopt;
    // Answers may come out of order: TTL 3 after TTL 5 leaves 5.
    if (answer.kind == udp_reply_kind::time_exceeded && hop > state.router_ttl)
        state.router_ttl = hop;
    if (answer.kind == udp_reply_kind::answer)
        state.answered = true;
    if (answer.kind == udp_reply_kind::unreachable)
        state.unreachable = true;
    reply made{};
    made.kind = answer.kind == udp_reply_kind::time_exceeded ? reply_kind::udp_time_exceeded
                : answer.kind == udp_reply_kind::unreachable ? reply_kind::udp_unreachable
                                                             : reply_kind::udp_answer;
    made.hop = hop;
    made.address = answer.address;
    made.rtt_ms = static_cast<double>(time->round_trip_us) / 1000.0;
    made.icmp_reply = false;
    made.tcp_reply = false;
    made.record_before_log = destination && answer.kind == udp_reply_kind::answer;
    made.code = answer.code;
    made.round = round;
    made.flow = answer.flow;
    made.reply_ttl = answer.reply_ttl;
    return made;
}
