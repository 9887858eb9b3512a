/*
 * Gathers the answers of a trace's rounds into running figures per hop, with TCP and ICMP kept
 * apart throughout. A round opens in begin_round, takes answers while it is open, and enters the
 * loss and time figures only in close_round; the address counts and the deepest answering hop move
 * on as soon as an answer is accepted. Closing settles for each kind how deep the path goes,
 * counts the hops up to there as answered or lost, then looks for replaced routers. The known ends
 * and deepest hops carry over from round to round, so the order in which rounds close affects the
 * figures.
 */
#include "round_statistics.h"

#include <algorithm>
#include <cmath>

double round_interval_in_range(double seconds)
{
    // Written as a negation so that NaN, for which every comparison is false, also becomes the
    // shortest interval.
    if (!(seconds >= shortest_round_interval)) return shortest_round_interval;
    return std::min(seconds, longest_round_interval);
}

double round_wait(double interval) { return std::max(shortest_round_wait, interval); }

probe_kinds round_kinds(int round, double interval)
{
    // Two probes every 2 s average one a second, and so do turns at 1 s: round 2 sends TCP, round
    // 3 echo, round 4 TCP.
    if (round <= 1 || interval >= 2.0) return probe_kinds::both;
    return round % 2 == 0 ? probe_kinds::tcp : probe_kinds::icmp;
}

bool routers_may_limit(double interval) { return interval < 1.0; }

double rtt_figures::loss_pct() const
{
    if (sent <= 0) return 0.0;
    return 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent);
}

double rtt_figures::stdev_ms() const
{
    if (received < 2) return 0.0;
    return std::sqrt(squares_ms2 / static_cast<double>(received - 1));
}

double rtt_figures::jitter_ms() const
{
    return jitter_pairs > 0 ? jitter_sum_ms / static_cast<double>(jitter_pairs) : 0.0;
}

rtt_figures combined(const rtt_figures& a, const rtt_figures& b)
{
    // A side without answers still has 0 as its best and mean, which would pull the merged figures
    // down. The other side's times are taken whole, and only the sums are added.
    if (b.received == 0 || a.received == 0) {
        rtt_figures only = a.received == 0 ? b : a;
        only.sent = a.sent + b.sent;
        only.jitter_sum_ms = a.jitter_sum_ms + b.jitter_sum_ms;
        only.jitter_pairs = a.jitter_pairs + b.jitter_pairs;
        return only;
    }
    rtt_figures both;
    both.sent = a.sent + b.sent;
    both.received = a.received + b.received;
    both.last_ms = a.last_ms;
    both.best_ms = std::min(a.best_ms, b.best_ms);
    both.worst_ms = std::max(a.worst_ms, b.worst_ms);
    // Two running means and sums of squares merged (Chan et al.).
    const double na = static_cast<double>(a.received);
    const double nb = static_cast<double>(b.received);
    const double delta = b.mean_ms - a.mean_ms;
    // Two answers averaging 10 ms merged with one of 40 ms: delta is 30, the mean 10 + 30 * 1 / 3
    // = 20, and the squares grow by 900 * 2 * 1 / 3 = 600.
    both.mean_ms = a.mean_ms + delta * nb / (na + nb);
    both.squares_ms2 = a.squares_ms2 + b.squares_ms2 + delta * delta * na * nb / (na + nb);
    both.jitter_sum_ms = a.jitter_sum_ms + b.jitter_sum_ms;
    both.jitter_pairs = a.jitter_pairs + b.jitter_pairs;
    return both;
}

void round_statistics::begin_round(int round, double time_ms, probe_kinds kinds)
{
    if (round < 1 || find(round) != nullptr) return;
    begun_ = true;
    // The engine closes every round within its wait; should it not, the
    // oldest rounds are closed here so that open rounds stay few.
    while (open_.size() >= static_cast<size_t>(round_window)) close_round(open_.front().round);
    open_round opened;
    opened.round = round;
    opened.time_ms = time_ms;
    opened.kinds = kinds;
    open_.push_back(std::move(opened));
}

bool round_statistics::probed(int hop, probe_kind kind) const
{
    if (hop < first_hop || hop > last_hop) return false;
    const bool tcp = kind == probe_kind::tcp;
    // These flags are set when a round closes; rounds still in flight are looked through below.
    if (tcp ? tcp_probed_[hop] : icmp_probed_[hop]) return true;
    const probe_kinds other_only = tcp ? probe_kinds::icmp : probe_kinds::tcp;
    for (const open_round& r : open_)
        if (!r.skipped[hop] && r.kinds != other_only) return true;
    return false;
}

void round_statistics::skip_hop(int round, int hop)
{
    open_round* r = find(round);
    if (r != nullptr && hop >= first_hop && hop <= last_hop) r->skipped[hop] = true;
}

const round_statistics::open_round* round_statistics::find(int round) const
{
    for (const open_round& r : open_)
        if (r.round == round) return &r;
    return nullptr;
}

round_statistics::open_round* round_statistics::find(int round)
{
    for (open_round& r : open_)
        if (r.round == round) return &r;
    return nullptr;
}

void round_statistics::record_answer(int round, int hop, bool tcp, const wxString& address,
                                     double rtt_ms, bool ends_path)
{
    // A closed round is no longer found, so its late answers are dropped here and its probes stay
    // counted as lost.
    open_round* r = find(round);
    if (r == nullptr || hop < first_hop || hop > last_hop) return;
    kind_answer& slot = (tcp ? r->tcp : r->icmp)[hop];
    if (slot.answered) return;
    slot = {true, rtt_ms, address};
    note_address(hop, address, tcp);
    int& end = tcp ? r->tcp_end : r->icmp_end;
    // The nearest end wins in whatever order answers arrive: a destination answering at hops 10, 8
    // and 9 ends the path at 8.
    if (ends_path && (end == 0 || hop < end)) end = hop;
    int& deepest = tcp ? tcp_deepest_ : icmp_deepest_;
    deepest = std::max(deepest, hop);
}

// A router answered where the path used to end: the path got longer, and
// its end is not known until a round shows it again.
void round_statistics::forget_end_if_passed(const kind_answer (&answers)[hop_capacity],
                                            int round_end, int& known_end)
{
    // With a known end of 8, a router answering at 8 while the destination answers at 11 clears
    // it, and the next round that ends at 11 can set 11. Without the clearing, path_end would
    // refuse every deeper end.
    if (known_end != 0 && answers[known_end].answered && round_end != known_end) known_end = 0;
}

bool round_statistics::beyond_known_end(int hop, bool tcp, bool ends_path) const
{
    const int known = tcp ? tcp_known_end_ : icmp_known_end_;
    return ends_path && known != 0 && hop > known;
}

void round_statistics::note_address(int hop, const wxString& address, bool tcp)
{
    std::vector<address_answers>& seen = hops_[hop].addresses;
    auto at = std::find_if(seen.begin(), seen.end(),
                           [&](const address_answers& a) { return a.address == address; });
    if (at == seen.end()) {
        // A full list turns away new addresses only; those already in it go on counting.
        if (seen.size() >= address_limit) return;
        seen.push_back({address});
        at = seen.end() - 1;
    }
    ++at->answers;
    ++(tcp ? at->tcp : at->icmp);
}

// The last hop whose probes count in a round: where the path ended in this
// round, else where it ended last, else the deepest hop that ever answered
// (hop 1 while none did).
int round_statistics::path_end(int round_end, int& known_end, int deepest)
{
    // An end deeper than the known one is a lost probe at the known end
    // whose deeper neighbour reached the destination (beyond_known_end).
    if (round_end != 0 && (known_end == 0 || round_end <= known_end)) known_end = round_end;
    // Also reached when this round showed no end, so a silent last hop still counts as a lost
    // probe.
    if (known_end != 0) return known_end;
    return std::max(deepest, first_hop);
}

void round_statistics::count_probe(hop_statistics& at, bool tcp, int round,
                                   const kind_answer& answer)
{
    rtt_figures& f = tcp ? at.tcp : at.icmp;
    bool& previous_answered = tcp ? at.tcp_previous_answered : at.icmp_previous_answered;
    double& previous_ms = tcp ? at.tcp_previous_ms : at.icmp_previous_ms;
    sample_history& history = tcp ? at.tcp_history : at.icmp_history;
    ++f.sent;
    round_sample sample;
    sample.round = round;
    sample.lost = !answer.answered;
    if (answer.answered) {
        const double rtt = answer.rtt_ms;
        ++f.received;
        f.last_ms = rtt;
        // The first answer replaces the initial 0, which would otherwise remain the best time.
        f.best_ms = f.received == 1 ? rtt : std::min(f.best_ms, rtt);
        f.worst_ms = f.received == 1 ? rtt : std::max(f.worst_ms, rtt);
        // Welford's running mean and sum of squares: no sum grows without
        // bound and no history is needed.
        const double delta = rtt - f.mean_ms;
        // delta is taken before the mean moves, and the second factor below after it; both are
        // needed. For 10 then 20 ms, delta is 10, the mean becomes 15 and the squares grow by 10 *
        // 5 = 50.
        f.mean_ms += delta / static_cast<double>(f.received);
        f.squares_ms2 += delta * (rtt - f.mean_ms);
        // A lost probe breaks the chain: 10 ms, lost, 30 ms gives no jitter pair.
        if (previous_answered) {
            f.jitter_sum_ms += std::fabs(rtt - previous_ms);
            ++f.jitter_pairs;
        }
        previous_ms = rtt;
        sample.rtt_ms = static_cast<float>(rtt);
    }
    previous_answered = answer.answered;
    history.push_back(sample);
}

// The router the round's probe of `kind` reached at the hop, compared with
// the one the same flow reached before.
void round_statistics::note_route(hop_statistics& at, int hop, const open_round& r,
                                  probe_kind kind, std::vector<route_change>& found)
{
    const kind_answer& answer = (kind == probe_kind::tcp ? r.tcp : r.icmp)[hop];
    if (!answer.answered) return;
    const probe_flow flow{kind, 0};
    // The flow's router is noted before the duplicate check below, so a change already reported
    // through the other kind still updates this flow.
    const wxString before = at.flows.note(flow, answer.address, r.round);
    if (before.empty()) return;
    // Only the latest change is compared: A to B seen by TCP and then by echo is reported once,
    // but A to B, back to A and to B again gives three changes.
    if (before == at.changed_from && answer.address == at.changed_to) return;
    at.changed_from = before;
    at.changed_to = answer.address;
    found.push_back({r.round, r.time_ms, hop, before, answer.address, flow});
}

std::vector<route_change> round_statistics::close_round(int round)
{
    std::vector<route_change> found;
    const auto it = std::find_if(open_.begin(), open_.end(),
                                 [round](const open_round& r) { return r.round == round; });
    if (it == open_.end()) return found;
    // Moved out before the erase, which would destroy it; a second close of the same round then
    // finds nothing and counts nothing.
    const open_round r = std::move(*it);
    open_.erase(it);
    ++completed_;
    const bool tcp_sent = r.kinds != probe_kinds::icmp;
    const bool icmp_sent = r.kinds != probe_kinds::tcp;
    // A kind the round did not send gets end 0, below the first hop, so none of its hops counts as
    // lost and its known end stays as it was.
    const int tcp_end = tcp_sent ? path_end(r.tcp_end, tcp_known_end_, tcp_deepest_) : 0;
    const int icmp_end = icmp_sent ? path_end(r.icmp_end, icmp_known_end_, icmp_deepest_) : 0;
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        hop_statistics& at = hops_[hop];
        if (r.skipped[hop]) continue;
        // Set for hops beyond the path's end too: they were probed, though they count nothing.
        tcp_probed_[hop] = tcp_probed_[hop] || tcp_sent;
        icmp_probed_[hop] = icmp_probed_[hop] || icmp_sent;
        if (hop <= tcp_end) count_probe(at, true, r.round, r.tcp[hop]);
        if (hop <= icmp_end) count_probe(at, false, r.round, r.icmp[hop]);
        note_route(at, hop, r, probe_kind::tcp, found);
        note_route(at, hop, r, probe_kind::icmp, found);
    }
    // Has to follow the counting, since path_end needed the old end for this round.
    forget_end_if_passed(r.tcp, r.tcp_end, tcp_known_end_);
    forget_end_if_passed(r.icmp, r.icmp_end, icmp_known_end_);
    for (const route_change& change : found) {
        changes_.push_back(change);
        if (changes_.size() > timeline_limit) changes_.pop_front();
    }
    return found;
}

bool round_statistics::loss_at_router_only(int hop, bool tcp) const
{
    if (hop < first_hop || hop > last_hop) return false;
    const rtt_figures& here = tcp ? hops_[hop].tcp : hops_[hop].icmp;
    if (here.sent == 0 || here.received == here.sent) return false;
    for (int behind = last_hop; behind > hop; --behind) {
        const rtt_figures& there = tcp ? hops_[behind].tcp : hops_[behind].icmp;
        // The farthest hop with counted probes decides alone. With 30% loss here, 0% there gives
        // true, while 30% there gives false because the loss carries on down the path.
        if (there.sent > 0) return there.loss_pct() < here.loss_pct();
    }
    return false;
}
