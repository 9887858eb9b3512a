/*
 * Turns the round statistics of a trace into six text cells per hop for the table and into JSON
 * for the document. The JSON functions write into objects the caller passes in: one merges figures
 * into a hop's entry, the other sets the rounds and route changes at the top level. Both also
 * consult the branch figures, since a multipath trace can keep its rounds there.
 */
#include "cli_rounds.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "statistics_report.h"

// The order must match the cells of table_statistics_cells, which puts the percent sign on the
// first one.
const char* const statistics_headings[6] = {"loss%", "sent", "avg", "best", "worst", "jitter"};

namespace {

// Times are captured to the microsecond: more decimals than three of a
// millisecond would only show the arithmetic's noise (0.009000000000000001).
double thousandths(double value) { return std::round(value * 1000.0) / 1000.0; }

nlohmann::ordered_json figures_json(const rtt_figures& f)
{
    nlohmann::ordered_json entry;
    entry["sent"] = f.sent;
    entry["received"] = f.received;
    entry["loss_pct"] = thousandths(f.loss_pct());
    const bool answered = f.received > 0;
    // With nothing received a time becomes JSON null, so that it cannot pass for a measured 0;
    // otherwise 12.34567 becomes 12.346. The deviation and jitter do not go through this.
    const auto ms = [answered](double value) {
        return answered ? nlohmann::ordered_json(thousandths(value)) : nullptr;
    };
    entry["last_ms"] = ms(f.last_ms);
    entry["avg_ms"] = ms(f.avg_ms());
    entry["best_ms"] = ms(f.best_ms);
    entry["worst_ms"] = ms(f.worst_ms);
    entry["stdev_ms"] = thousandths(f.stdev_ms());
    entry["jitter_ms"] = thousandths(f.jitter_ms());
    return entry;
}

}  // namespace

std::vector<wxString> table_statistics_cells(const trace_session& trace, int hop)
{
    std::array<wxString, 6> cells = statistics_cells(trace.statistics().hop(hop), "-");
    // An empty loss cell stays empty rather than showing a lone percent sign.
    if (!cells[0].empty()) cells[0] += "%";
    return {cells.begin(), cells.end()};
}

void add_hop_statistics(nlohmann::ordered_json& entry, const trace_session& trace, int hop)
{
    const hop_statistics& at = trace.statistics().hop(hop);
    // After the address of the router that answered the kind, if one did.
    for (const probe_kind kind : {probe_kind::tcp, probe_kind::icmp}) {
        // A missing key is added as null and then made an object; update() keeps an "address"
        // already in it. The reference must be done with before the next key is added:
        // ordered_json keeps its members in a vector, which may move them.
        nlohmann::ordered_json& figures = entry[kind_name(kind)];
        if (!figures.is_object()) figures = nlohmann::ordered_json::object();
        figures.update(figures_json(kind == probe_kind::tcp ? at.tcp : at.icmp));
    }
    if (trace.udp_port() != 0) {
        nlohmann::ordered_json& figures = entry["udp"];
        if (!figures.is_object()) figures = nlohmann::ordered_json::object();
        figures.update(figures_json(trace.udp_figures().hop(hop)));
    }
    nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
    for (const address_answers& a : at.addresses)
        addresses.push_back({{"address", a.address.utf8_string()},
                             {"answers", a.answers},
                             {"tcp", a.tcp},
                             {"icmp", a.icmp}});
    // A watched multipath trace counts its rounds in the branch figures:
    // the discovery's routers stay.
    if (!at.addresses.empty() || trace.branches().empty() || !entry.contains("addresses"))
        entry["addresses"] = addresses;
    // Only a trace of several targets has hops shared with another.
    if (trace.shared(hop)) entry["shared"] = true;
}

void add_round_summary(nlohmann::ordered_json& out, const trace_session& trace)
{
    const round_statistics& statistics = trace.statistics();
    out["rounds"] = std::max(statistics.rounds_completed(), trace.branches().rounds());
    // Starting from array() prints a trace without changes as [] and not as null. Flow moves are
    // appended after all route changes, so the rounds in the list need not ascend.
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const route_change& c : statistics.route_changes())
        changes.push_back({{"round", c.round},
                           {"hop", c.hop},
                           {"from", c.from.utf8_string()},
                           {"to", c.to.utf8_string()},
                           {"time_ms", c.time_ms},
                           {"kind", kind_name(c.flow.kind)}});
    // A watched flow that reached another router.
    for (const flow_move& m : trace.branches().moves())
        changes.push_back({{"round", m.round},
                           {"hop", m.hop},
                           {"from", m.from.utf8_string()},
                           {"to", m.to.utf8_string()},
                           {"time_ms", m.time_ms},
                           {"kind", kind_name(probe_kind::tcp)},
                           {"flow", m.flow}});
    out["route_changes"] = changes;
}
