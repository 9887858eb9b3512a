/*
 * Keeps histograms and route change counters per target and hop, and writes them together with the
 * sessions' own figures as metrics text. round_closed feeds them: it first settles how many hops
 * are exported, then counts what is new, remembering the last round counted so that nothing is
 * taken twice. text only reads, and pairs its list with the stored series by position, so the list
 * must follow the target numbers given to round_closed.
 */
#include "target_metrics.h"

#include <algorithm>
#include <iterator>

#include "prometheus_text.h"

namespace {

// The deepest hop that counted a probe in round `round`; 0 when none did.
int path_length(const trace_session& session, int round)
{
    // Walks from the deepest hop up, so the first match is the length. Only the newest sample of
    // each history is looked at, so `round` has to be the round that has just closed; an older one
    // would not be found.
    for (int hop = last_hop; hop >= first_hop; --hop) {
        const hop_statistics& at = session.statistics().hop(hop);
        for (const auto* history : {&at.tcp_history, &at.icmp_history})
            if (!history->empty() && history->back().round == round) return hop;
    }
    return 0;
}

bool answered_in(const sample_history& history, int round)
{
    return !history.empty() && history.back().round == round && !history.back().lost;
}

}  // namespace

const std::vector<double>& target_metrics::rtt_bounds()
{
    // The bounds are in seconds and must stay in ascending order, because count_samples finds its
    // bucket by binary search.
    static const std::vector<double> bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                               0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    return bounds;
}

target_metrics::target_series& target_metrics::series_of(int target)
{
    // Growing can move the stored series, so a reference from an earlier call must not be kept
    // across this one.
    if (static_cast<int>(targets_.size()) <= target) targets_.resize(target + 1);
    return targets_[target];
}

// The samples newer than the last counted, oldest first.
void target_metrics::count_samples(kind_series& series, const sample_history& history)
{
    // Steps back from the newest sample to the first one not yet counted: with last_round 5 and
    // rounds 4 to 7 held, it stops at round 6.
    auto from = history.end();
    while (from != history.begin() && std::prev(from)->round > series.last_round) --from;
    const std::vector<double>& bounds = rtt_bounds();
    // Sized even when there is no sample to count, so the histogram has a full row of zero buckets
    // from the first closed round.
    if (series.buckets.size() != bounds.size()) series.buckets.assign(bounds.size(), 0);
    for (auto it = from; it != history.end(); ++it) {
        // Moves on for a lost sample too, so that it is not looked at again.
        series.last_round = it->round;
        if (it->lost) continue;
        const double seconds = it->rtt_ms / 1000.0;
        // Finds the first bound that is not below the time, so a time equal to a bound belongs to
        // it. 3 ms is 0.003 s and goes into the 0.005 bucket, index 3. Each bucket holds just its
        // own samples, not a running total; a time above 2.5 s enters no bucket, only the sum and
        // the count.
        const auto bucket = std::lower_bound(bounds.begin(), bounds.end(), seconds);
        if (bucket != bounds.end()) ++series.buckets[bucket - bounds.begin()];
        series.sum_seconds += seconds;
        ++series.count;
    }
}

void target_metrics::round_closed(int target, const trace_session& session, int closed)
{
    target_series& t = series_of(target);
    const round_statistics& statistics = session.statistics();
    const int length = path_length(session, closed);
    // The hops are indexed by their number and entry 0 is not exported, so the size is one more
    // than the deepest hop. For a new target it is 0, which the max keeps from becoming -1.
    const int exported = std::max(0, static_cast<int>(t.hops.size()) - 1);
    // A round that counted no hop of this target (all waited their turn)
    // says nothing about its path's length.
    if (length > 0 && length >= exported) {
        // One round of full length ends a run of shorter ones, so only shorter rounds with no full
        // one between them shrink the path.
        t.shorter_rounds = 0;
        t.shorter_length = 0;
        if (length > exported) t.hops.resize(length + 1);
    } else if (length > 0) {
        // The longest of the short rounds is kept: with 12 hops exported, rounds of 9, 10 and 9
        // hops cut the path to 10 once drop_after_rounds is reached.
        t.shorter_length = std::max(t.shorter_length, length);
        if (++t.shorter_rounds >= drop_after_rounds) {
            // The cut discards the histograms and counters of the hops beyond it; a hop that comes
            // back later starts with a new entry.
            t.hops.resize(t.shorter_length + 1);
            t.shorter_rounds = 0;
            t.shorter_length = 0;
        }
    }
    t.reached = false;
    // Runs after the resize, so a hop that appeared in this round is counted at once.
    for (int hop = first_hop; hop < static_cast<int>(t.hops.size()); ++hop) {
        const hop_statistics& at = statistics.hop(hop);
        count_samples(t.hops[hop].tcp, at.tcp_history);
        count_samples(t.hops[hop].icmp, at.icmp_history);
        // The list of routers does not tell when they answered, so the destination counts as
        // reached only if the hop also has an answer in the closed round.
        const std::vector<wxString> routers = session.hop(hop).flows.routers();
        if (std::find(routers.begin(), routers.end(), session.destination()) != routers.end() &&
            (answered_in(at.tcp_history, closed) || answered_in(at.icmp_history, closed)))
            t.reached = true;
    }
    const auto& changes = statistics.route_changes();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Several changes can share a round, so the mark stays where it is during the loop and
        // moves only after it; moving it here would skip the second change of the same round.
        if (it->round <= t.last_change_round) continue;
        if (it->hop >= static_cast<int>(t.hops.size())) continue;
        hop_series& at = t.hops[it->hop];
        // The condition picks which counter is raised; a flow of another kind than TCP counts as
        // ICMP.
        ++(it->flow.kind == probe_kind::tcp ? at.tcp_route_changes : at.icmp_route_changes);
    }
    // Takes the last change as the newest, which needs the changes in order of their rounds.
    if (!changes.empty()) t.last_change_round = std::max(t.last_change_round, changes.back().round);
}

int target_metrics::exported_hops(int target) const
{
    // A target for which no round has closed yet may have no entry; it has 0 hops to export.
    if (target < 0 || target >= static_cast<int>(targets_.size())) return 0;
    return std::max(0, static_cast<int>(targets_[target].hops.size()) - 1);
}

namespace {

// Each branch router of a watched multipath trace: the destination-bound
// probes of the flows through it. Traces that watch no branches have none
// of these families.
void add_branch_series(exposition& out, const std::vector<metrics_target>& targets)
{
    const auto watched = [](const metrics_target& t) { return !t.session->branches().empty(); };
    if (std::none_of(targets.begin(), targets.end(), watched)) return;
    // Both families walk the routers through this one function, because the text format wants all
    // samples of a family together under its header.
    const auto each_router = [&](auto write) {
        for (const metrics_target& t : targets) {
            if (!watched(t)) continue;
            for (int hop = first_hop; hop <= last_hop; ++hop)
                for (const branch_router& r : t.session->branches().routers(hop)) {
                    // Leaves the router out of both families alike, so each lost series has its
                    // sent series.
                    if (r.through.figures.sent == 0) continue;
                    const metric_labels l{{"target", t.name},
                                          {"hop", std::to_string(hop)},
                                          {"address", r.address.utf8_string()}};
                    write(l, r.through.figures);
                }
        }
    };
    out.family("pathfinch_through_probes_sent_total", "counter",
               "Probes to the destination of the flows through this branch router (closed rounds).");
    each_router([&](const metric_labels& l, const rtt_figures& f) {
        out.sample("pathfinch_through_probes_sent_total", l, f.sent);
    });
    out.family("pathfinch_through_probes_lost_total", "counter",
               "Probes to the destination of the flows through this branch router that got no answer.");
    each_router([&](const metric_labels& l, const rtt_figures& f) {
        out.sample("pathfinch_through_probes_lost_total", l, f.sent - f.received);
    });
}

// A trace's UDP figures at a hop once a closed round counted a probe there.
const rtt_figures* udp_figures_of(const metrics_target& t, int hop)
{
    // Without a UDP port the UDP figures are not asked for at all.
    if (t.session->udp_port() == 0) return nullptr;
    const rtt_figures& udp = t.session->udp_figures().hop(hop);
    return udp.sent > 0 ? &udp : nullptr;
}

}  // namespace

std::string target_metrics::text(const std::vector<metrics_target>& targets) const
{
    exposition out;
    const auto each_hop = [&](auto write) {
        // Stops at the shorter of the two lists, as a target may be listed before its first round
        // has closed.
        for (size_t i = 0; i < targets.size() && i < targets_.size(); ++i)
            for (int hop = first_hop; hop <= exported_hops(static_cast<int>(i)); ++hop)
                write(targets[i], targets_[i].hops[hop], hop);
    };
    // A hop or kind not probed yet has no series: a zero would read as
    // probes that went out.
    const auto probed = [](const metrics_target& t, int hop, const char* kind) {
        // The first letter decides, so this serves "tcp" and "icmp" only: "udp" would be taken for
        // ICMP. UDP goes through udp_figures_of instead.
        return t.session->probed(hop, kind[0] == 't' ? probe_kind::tcp : probe_kind::icmp);
    };
    const auto labels = [](const metrics_target& t, int hop, const char* kind) {
        metric_labels l{{"target", t.name}, {"hop", std::to_string(hop)}};
        // A null kind leaves the label out, for series that describe the hop as a whole.
        if (kind != nullptr) l.emplace_back("kind", kind);
        return l;
    };
    out.family("pathfinch_probes_sent_total", "counter", "Probes sent at this hop (closed rounds).");
    each_hop([&](const metrics_target& t, const hop_series&, int hop) {
        // Sent and lost come straight from the session's statistics; the stored series serve the
        // histograms and route changes.
        const hop_statistics& at = t.session->statistics().hop(hop);
        if (probed(t, hop, "tcp"))
            out.sample("pathfinch_probes_sent_total", labels(t, hop, "tcp"), at.tcp.sent);
        if (probed(t, hop, "icmp"))
            out.sample("pathfinch_probes_sent_total", labels(t, hop, "icmp"), at.icmp.sent);
        if (const rtt_figures* udp = udp_figures_of(t, hop))
            out.sample("pathfinch_probes_sent_total", labels(t, hop, "udp"), udp->sent);
    });
    out.family("pathfinch_probes_lost_total", "counter", "Probes sent at this hop that got no answer in time.");
    each_hop([&](const metrics_target& t, const hop_series&, int hop) {
        const hop_statistics& at = t.session->statistics().hop(hop);
        if (probed(t, hop, "tcp"))
            out.sample("pathfinch_probes_lost_total", labels(t, hop, "tcp"), at.tcp.sent - at.tcp.received);
        // Lost is what was sent less what was received: 20 sent and 17 received gives 3.
        if (probed(t, hop, "icmp"))
            out.sample("pathfinch_probes_lost_total", labels(t, hop, "icmp"), at.icmp.sent - at.icmp.received);
        if (const rtt_figures* udp = udp_figures_of(t, hop))
            out.sample("pathfinch_probes_lost_total", labels(t, hop, "udp"), udp->sent - udp->received);
    });
    out.family("pathfinch_rtt_seconds", "histogram", "Round-trip time of the answered probes.");
    each_hop([&](const metrics_target& t, const hop_series& s, int hop) {
        for (const auto& [kind, series] : {std::pair<const char*, const kind_series*>{"tcp", &s.tcp},
                                           {"icmp", &s.icmp}})
            if (probed(t, hop, kind))
                out.histogram("pathfinch_rtt_seconds", labels(t, hop, kind), rtt_bounds(),
                              series->buckets, series->sum_seconds, series->count);
    });
    out.family("pathfinch_route_changes_total", "counter", "Rounds in which this hop answered probes of this kind from another address than before.");
    each_hop([&](const metrics_target& t, const hop_series& s, int hop) {
        if (probed(t, hop, "tcp"))
            out.sample("pathfinch_route_changes_total", labels(t, hop, "tcp"), s.tcp_route_changes);
        if (probed(t, hop, "icmp"))
            out.sample("pathfinch_route_changes_total", labels(t, hop, "icmp"), s.icmp_route_changes);
    });
    out.family("pathfinch_hop_info", "gauge", "The address that answers at this hop and its AS number (1); shared=\"true\" where other targets share its router; interface: the name of the interface the probe came in on, when the router says.");
    each_hop([&](const metrics_target& t, const hop_series&, int hop) {
        const hop_record& record = t.session->record(hop);
        // A hop that has no address yet gets no info series.
        if (record.address.empty()) return;
        metric_labels l = labels(t, hop, nullptr);
        l.emplace_back("address", record.address.utf8_string());
        // An unknown AS number gives an empty label, not "0", so every series of the family has
        // the same labels.
        l.emplace_back("asn", record.asn != 0 ? std::to_string(record.asn) : "");
        l.emplace_back("shared", t.session->shared(hop) ? "true" : "false");
        l.emplace_back("interface", record.interface.name);
        // The value is always 1; what the series tells is in its labels.
        out.sample("pathfinch_hop_info", l, 1);
    });
    // This one is per target, not per hop, so it does not go through each_hop. A target without a
    // probe so far is left out, since 0 would read as a destination that failed to answer.
    out.family("pathfinch_destination_reached", "gauge", "The destination answered in the latest closed round (1) or not (0).");
    for (size_t i = 0; i < targets.size() && i < targets_.size(); ++i)
        if (targets[i].session->probed())
            out.sample("pathfinch_destination_reached", {{"target", targets[i].name}},
                       targets_[i].reached ? 1 : 0);
    add_branch_series(out, targets);
    return out.text();
}
