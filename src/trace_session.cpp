#include "trace_session.h"

#include <algorithm>

#include "location.h"

trace_session::trace_session(unsigned number, wxString public_address)
    : number_(number), public_address_(std::move(public_address))
{
    // Rows carry the trace's number even before an answer is merged into them.
    for (hop_record& record : records_) record.trace = number;
}

namespace {

bool answered_at(const session_hop& hop, const wxString& address)
{
    return std::any_of(hop.routers.begin(), hop.routers.end(),
                       [&](const router_answers& r) { return r.address == address; });
}

}  // namespace

// Searches every hop, not just the answering one: an address seen at hop 4 is not fresh at hop 5.
bool trace_session::answered_before(const wxString& address) const
{
    for (int hop = first_hop; hop < hop_capacity; ++hop)
        if (answered_at(hops_[hop], address)) return true;
    return false;
}

bool trace_session::record_answer(session_hop& slot, const hop_record& reply, int64_t capture_us,
                                  int round)
{
    if (reply.tcp_reply)
        slot.tcp = {true, reply.address, reply.rtt_ms, capture_us, reply.tcp_unreachable,
                    reply.tcp_reset, reply.reply_ttl};
    if (reply.icmp_reply)
        slot.icmp = {true, reply.address, reply.rtt_ms, capture_us, reply.icmp_unreachable, false,
                     reply.reply_ttl};
    bool new_router = false;
    for (const probe_kind kind : {probe_kind::tcp, probe_kind::icmp}) {
        if (!(kind == probe_kind::tcp ? reply.tcp_reply : reply.icmp_reply)) continue;
        const probe_flow flow{kind, reply.flow};
        const wxString before = slot.flows.router_of(flow);
        if (before != reply.address) new_router = true;
        slot.flows.note(flow, reply.address, round);
        count_router_answer(slot.routers, reply.address, kind, round_statistics::address_limit);
    }
    for (router_answers& r : slot.routers) {
        if (r.address != reply.address) continue;
        if (!reply.interface.empty()) r.interface = reply.interface;
        if (!reply.mpls.empty()) r.mpls = reply.mpls;
    }
    return new_router;
}

hop_update trace_session::apply_reply(const hop_record& reply, int64_t capture_us,
                                      double elapsed_ms, const location_lookup& locate,
                                      const as_lookup& as_of, bool& fresh_address, int round)
{
    const int hop = reply.hop;
    // Must come before record_answer, which adds the address to the hop's routers and would make
    // it look known.
    fresh_address = hop >= first_hop && !answered_before(reply.address);

    hop_update update;
    update.hop = hop;
    update.change = hop_change::reply;
    update.reply = reply;
    update.found = merge_reply(records_, reply, public_address_, locate, as_of);
    update.fill_entries = fill_city_from_neighbours(records_);

    session_hop& slot = hops_[hop];
    slot.location_text = location_cell_text(records_[hop], update.found);
    // The local machine's record has no flows or routers and can't mark the destination as
    // reached.
    if (hop < first_hop) return update;

    update.round = round;
    update.new_router = record_answer(slot, reply, capture_us, round);
    // Past the limit an answer is still merged and counted at its hop; only the arrival list stops
    // growing.
    if (replies_.size() < reply_limit) replies_.push_back({reply, elapsed_ms});
    // An unreachable from the destination refused the probe: not reached.
    if (reply.tcp_reply && reply.tcp_unreachable == no_unreachable && !reached() &&
        !destination_.empty() && reply.address == destination_)
        destination_hop_ = hop;
    return update;
}

// Matches by the routers that answered, so one lookup can update several rows: an address seen at
// hops 4 and 5 gives two updates, an unknown one an empty list.
std::vector<hop_update> trace_session::apply_lookup(const hop_record& lookup)
{
    std::vector<hop_update> updates;
    for (int hop = first_hop; hop < hop_capacity; ++hop) {
        if (!answered_at(hops_[hop], lookup.address)) continue;
        merge_lookup(records_[hop], lookup);
        hop_update update;
        update.hop = hop;
        update.change = hop_change::lookup;
        updates.push_back(update);
    }
    return updates;
}

void trace_session::refuse(const wxString& dotted, const wxString& reason)
{
    destination_ = dotted;
    refusal_ = reason;
}

void trace_session::begin_round(int round, double time_ms, probe_kinds kinds)
{
    statistics_.begin_round(round, time_ms, kinds);
    if (udp_port_ != 0) udp_statistics_.begin_round(round);
}

std::vector<route_change> trace_session::close_round(int round)
{
    if (udp_port_ != 0) udp_statistics_.close_round(round, udp_end_hop());
    return statistics_.close_round(round);
}

// The UDP probes count up to the hop where the destination answered them,
// else up to the end of the TCP probes' path: beyond a router that drops
// UDP every UDP probe is lost.
int trace_session::udp_end_hop() const
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (hops_[hop].udp.answered && hops_[hop].udp.address == destination_) return hop;
    return end_hop();
}

bool trace_session::count_round_answer(int round, const hop_record& r)
{
    const bool ends_path = r.address == destination_ || r.tcp_unreachable != no_unreachable ||
                           r.icmp_unreachable != no_unreachable;
    // Asked before the answer is recorded, so that the verdict rests on earlier answers and not on
    // this one.
    const bool beyond = statistics_.beyond_known_end(r.hop, r.tcp_reply, ends_path);
    statistics_.record_answer(round, r.hop, r.tcp_reply, r.address, r.rtt_ms, ends_path);
    return !beyond;
}

int trace_session::first_unreachable(int hop_record::*code) const
{
    for (int hop = first_hop; hop < hop_capacity; ++hop)
        if (records_[hop].*code != no_unreachable) return hop;
    return 0;
}

int trace_session::end_hop() const
{
    const int unreachable = first_unreachable(&hop_record::tcp_unreachable);
    if (!reached()) return unreachable;
    // Zero means no unreachable, so it must not enter the minimum. With an unreachable at hop 7
    // and the destination at 9 the end is 7; with none it is 9.
    return unreachable != 0 ? std::min(unreachable, destination_hop_) : destination_hop_;
}

int trace_session::echo_end_hop() const { return first_unreachable(&hop_record::icmp_unreachable); }

bool trace_session::complete() const
{
    const int end = end_hop();
    if (end == 0) return false;
    // The last hop's echo probe is awaited too: the destination's echo reply,
    // or the answer of a hop that refused the TCP probe, leaves after its TCP
    // answer.
    const int last = end;
    const int echo_end = echo_end_hop();
    if (echo_goes_past_tcp_answer()) return false;
    for (int hop = first_hop; hop <= last; ++hop) {
        const bool echo_went_on = echo_end == 0 || hop <= echo_end;
        if (!records_[hop].tcp_reply || (echo_went_on && !records_[hop].icmp_reply))
            return false;
    }
    return udp_port_ == 0 || udp_reached();
}

// A trace that sends UDP probes awaits the destination's answer to them (a
// datagram from a program in user space may come after the kernel's TCP and
// echo answers); one whose UDP stops on the way ends as the others do when
// the answers settle.
bool trace_session::udp_reached() const
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (hops_[hop].udp.answered && hops_[hop].udp.address == destination_) return true;
    return false;
}

// The TCP probe of the destination's hop was answered in its name, but a
// router answered the echo probe of that hop: the echo probes go on, and
// their answers behind it tell a middlebox from the destination, so the
// trace waits for the destination's echo reply (or an unreachable that ends
// the echo probes' path) as well.
bool trace_session::echo_goes_past_tcp_answer() const
{
    if (!reached() || echo_end_hop() != 0) return false;
    const kind_answer& echo = hops_[destination_hop_].icmp;
    if (!echo.answered || echo.address == destination_) return false;
    for (int hop = destination_hop_ + 1; hop < hop_capacity; ++hop)
        if (hops_[hop].icmp.answered && hops_[hop].icmp.address == destination_) return false;
    return true;
}

int trace_session::deepest_answered() const
{
    // Goes down to hop 0, so the local machine's record alone gives 0, not -1.
    for (int hop = hop_capacity - 1; hop >= 0; --hop)
        if (!records_[hop].address.empty()) return hop;
    return -1;
}

bool trace_session::as_changed(int hop) const
{
    if (hop < 0 || hop >= hop_capacity || records_[hop].asn == 0) return false;
    // Hops without an AS are passed over: 64500, none, 64501 is a change at the third hop. The
    // first hop with an AS has nothing to differ from and gives false.
    for (int before = hop - 1; before >= 0; --before)
        if (records_[before].asn != 0) return records_[before].asn != records_[hop].asn;
    return false;
}

bool trace_session::probed(int hop, probe_kind kind) const
{
    if (!statistics_.rounds_begun() || hop == 0) return true;
    if (hop < first_hop || hop > last_hop) return false;
    const kind_answer& answer = kind == probe_kind::tcp ? hops_[hop].tcp : hops_[hop].icmp;
    return answer.answered || statistics_.probed(hop, kind);
}

bool trace_session::probed() const
{
    if (!statistics_.rounds_begun()) return true;
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (probed(hop)) return true;
    return false;
}

void trace_session::apply_udp_reply(const hop_record& reply, int64_t capture_us, int round)
{
    if (reply.hop < first_hop || reply.hop > last_hop) return;
    if (round > 0) udp_statistics_.answer(round, reply.hop, reply.rtt_ms);
    kind_answer& udp = hops_[reply.hop].udp;
    // The destination's answer stays once it came.
    if (udp.answered && udp.address == destination_ && reply.address != destination_) return;
    udp = {true,  reply.address,   reply.rtt_ms, capture_us, reply.udp_unreachable,
           false, reply.reply_ttl, reply.udp_datagram};
}
