/*
 * Turns the figures and sample histories of round_statistics into table cells, chart values and
 * CSV text. The chart's rounds are made in two ways, one round by a search in each hop's histories
 * or all held rounds in one pass, and both go through empty_round and chart_value so that a round
 * looks the same either way. Nothing is kept between calls.
 */
#include "statistics_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "csv_export.h"
#include "decimal_text.h"

namespace {

wxString ms_cell(double ms) { return wxString::FromUTF8(fixed_decimals(ms, 2)); }

// The latest sample of a history for `round`, or null.
const round_sample* sample_of(const sample_history& history, int round)
{
    // The search relies on rounds that ascend through the history: it starts at the newest and
    // gives up at the first older round. With rounds 7, 8 and 9 held, asking for 9 looks at one
    // sample.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->round == round) return &*it;
        if (it->round < round) break;
    }
    return nullptr;
}

double chart_value(const round_sample* tcp, const round_sample* icmp)
{
    // A lost TCP probe does not hide an echo answer: TCP lost and ICMP at 12.5 ms gives 12.5. The
    // round is marked lost only when a sample exists and neither kind answered.
    if (tcp && !tcp->lost) return tcp->rtt_ms;
    if (icmp && !icmp->lost) return icmp->rtt_ms;
    if (tcp || icmp) return latency_lost;
    return latency_none;
}

latency_round_values empty_round(int round, double interval_s)
{
    latency_round_values values;
    values.round = round;
    // Rounds count from 1, so round 1 lies at 0 s and, with an interval of 0.5 s, round 5 at 2 s.
    values.seconds = (round - 1) * interval_s;
    values.ms.fill(latency_none);
    return values;
}

}  // namespace

std::string figures_fields(const rtt_figures& f)
{
    std::string line = std::to_string(f.sent) + "," + std::to_string(f.received) + "," +
                       fixed_decimals(f.loss_pct(), 1);
    // Six commas leave the six time fields empty, so the line keeps the nine fields that the
    // header names for each kind.
    if (f.received == 0) return line + ",,,,,,";
    for (double ms : {f.last_ms, f.avg_ms(), f.best_ms, f.worst_ms, f.stdev_ms(), f.jitter_ms()})
        line += "," + fixed_decimals(ms, 3);
    return line;
}

namespace {

wxString addresses_text(const hop_statistics& hop)
{
    wxString text;
    for (const address_answers& a : hop.addresses) {
        if (!text.empty()) text += " ";
        text += a.address + " (" + wxString::Format("%ld", a.answers) + ")";
    }
    return text;
}

}  // namespace

rtt_figures combined_figures(const hop_statistics& hop)
{
    rtt_figures both = combined(hop.tcp, hop.icmp);
    // The later of the two last answers: the newer round, TCP on a tie.
    const round_sample* tcp = nullptr;
    const round_sample* icmp = nullptr;
    // Lost samples are passed over, so each pointer ends at the newest answered sample, or stays
    // null when the history holds none.
    for (auto it = hop.tcp_history.rbegin(); it != hop.tcp_history.rend() && !tcp; ++it)
        if (!it->lost) tcp = &*it;
    for (auto it = hop.icmp_history.rbegin(); it != hop.icmp_history.rend() && !icmp; ++it)
        if (!it->lost) icmp = &*it;
    // Rounds decide, not times: TCP last answered in round 8 and ICMP in round 9 gives the ICMP
    // time. If neither history holds an answer, last_ms stays as combined left it.
    if (tcp && (!icmp || tcp->round >= icmp->round))
        both.last_ms = hop.tcp.last_ms;
    else if (icmp)
        both.last_ms = hop.icmp.last_ms;
    return both;
}

std::array<wxString, 6> statistics_cells(const hop_statistics& hop, const wxString& none)
{
    // No cell here shows the last time, so plain combined is enough and the histories need no
    // search.
    return figures_cells(combined(hop.tcp, hop.icmp), none);
}

std::array<wxString, 6> figures_cells(const rtt_figures& f, const wxString& none)
{
    // Empty strings here, not `none`: the Statistics page takes an empty first cell as a hop to
    // leave out.
    if (f.sent == 0) return {};
    const wxString loss = wxString::FromUTF8(fixed_decimals(f.loss_pct(), 1));
    const wxString sent = wxString::Format("%ld", f.sent);
    if (f.received == 0) return {loss, sent, none, none, none, none};
    // Jitter has a test of its own, because a hop can have an answer and still no pair to compare.
    return {loss, sent, ms_cell(f.avg_ms()), ms_cell(f.best_ms), ms_cell(f.worst_ms),
            f.jitter_pairs > 0 ? ms_cell(f.jitter_ms()) : none};
}

latency_round_values latency_round_of(const round_statistics& statistics, int round,
                                      double interval_s)
{
    latency_round_values values = empty_round(round, interval_s);
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        const hop_statistics& at = statistics.hop(hop);
        values.ms[hop - 1] = chart_value(sample_of(at.tcp_history, round),
                                         sample_of(at.icmp_history, round));
    }
    return values;
}

std::vector<latency_round_values> latency_history(const round_statistics& statistics,
                                                  double interval_s)
{
    struct pair { const round_sample* tcp = nullptr; const round_sample* icmp = nullptr; };
    // The map's order makes the result oldest first. The pointers aim into the histories of
    // `statistics`, which must not change while they are in use.
    std::map<int, std::array<pair, hop_capacity>> rounds;
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        for (const round_sample& s : statistics.hop(hop).tcp_history) rounds[s.round][hop].tcp = &s;
        for (const round_sample& s : statistics.hop(hop).icmp_history) rounds[s.round][hop].icmp = &s;
    }
    std::vector<latency_round_values> history;
    history.reserve(rounds.size());
    for (const auto& [round, hops] : rounds) {
        latency_round_values values = empty_round(round, interval_s);
        // The pairs are indexed by the hop number itself, the chart's values by one less.
        for (int hop = first_hop; hop <= last_hop; ++hop)
            values.ms[hop - 1] = chart_value(hops[hop].tcp, hops[hop].icmp);
        history.push_back(values);
    }
    return history;
}

std::string statistics_csv(const round_statistics& statistics)
{
    static const char* const kind_columns[] = {"Sent",   "Received", "Loss %",
                                               "Last ms", "Avg ms",   "Best ms",
                                               "Worst ms", "StDev ms", "Jitter ms"};
    std::string text = "Hop,Addresses,Rounds";
    for (const char* kind : {"TCP ", "ICMP "})
        for (const char* column : kind_columns) text += std::string(",") + kind + column;
    text += "\r\n";
    const std::string rounds = std::to_string(statistics.rounds_completed());
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        const hop_statistics& at = statistics.hop(hop);
        if (at.tcp.sent == 0 && at.icmp.sent == 0) continue;
        text += std::to_string(hop) + "," + csv_field(addresses_text(at)) + "," + rounds + "," +
                figures_fields(at.tcp) + "," + figures_fields(at.icmp) + "\r\n";
    }
    // The header of the route changes is written even when there are none.
    text += "\r\nRound,Time ms,Hop,From,To,Kind\r\n";
    for (const route_change& change : statistics.route_changes())
        text += std::to_string(change.round) + "," + fixed_decimals(change.time_ms, 1) + "," +
                std::to_string(change.hop) + "," + csv_field(change.from) + "," +
                csv_field(change.to) + "," + kind_label(change.flow.kind) + "\r\n";
    return text;
}
