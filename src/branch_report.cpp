/*
 * Formats the branch figures as text for a table, a CSV section and a node's details, without
 * changing them. The functions walk figures.routers(hop), which is empty until a hop has shown two
 * routers, and that is what keeps the output empty for a trace without branches; the loss cell
 * instead follows the order of the addresses it is given. Flow counts are those of the moment,
 * while the figures also include flows that have since moved away.
 */
#include "branch_report.h"

#include "csv_export.h"
#include "decimal_text.h"
#include "statistics_report.h"

namespace {

wxString decimals(double value, int digits) { return wxString::FromUTF8(fixed_decimals(value, digits)); }

wxString figures_words(const rtt_figures& f)
{
    wxString text = wxString::Format("%ld sent, %ld lost (", f.sent, f.sent - f.received) +
                    decimals(f.loss_pct(), 1) + " %)";
    // Average and jitter need at least one answer; without one the text ends after the loss.
    if (f.received > 0)
        text += ", avg " + decimals(f.avg_ms(), 2) + " ms, jitter " + decimals(f.jitter_ms(), 2) +
                " ms";
    return text;
}

}  // namespace

std::vector<branch_row> branch_rows(const branch_figures& figures, int hop, const wxString& none)
{
    std::vector<branch_row> rows;
    for (const branch_router& r : figures.routers(hop))
        if (r.through.figures.sent > 0)
            rows.push_back({"via " + r.address, figures_cells(r.through.figures, none)});
    return rows;
}

// Three routers with 0 % loss, 12.5 % loss and no figures give "0.0 | 12.5 | -". One router with
// figures is enough to show the cell.
wxString branch_loss_cell(const branch_figures& figures, const flow_routes& flows, int hop,
                          const wxString& otherwise)
{
    wxString cell;
    bool any = false;
    for (const wxString& address : flows.routers()) {
        const branch_router* r = figures.router(hop, address);
        const bool known = r != nullptr && r->through.figures.sent > 0;
        any = any || known;
        cell += (cell.empty() ? "" : " | ") +
                (known ? decimals(r->through.figures.loss_pct(), 1) : wxString("-"));
    }
    return any ? cell : otherwise;
}

std::string branch_csv(const branch_figures& figures)
{
    // The lines are built before the header, so that their absence can suppress the whole section,
    // moves included.
    std::string rows;
    for (int hop = first_hop; hop <= last_hop; ++hop)
        for (const branch_router& r : figures.routers(hop))
            rows += std::to_string(hop) + "," + csv_field(r.address) + "," +
                    std::to_string(figures.flows_at(hop, r.address).size()) + "," +
                    figures_fields(r.own.figures) + "," + figures_fields(r.through.figures) +
                    "\r\n";
    if (rows.empty()) return "";
    // Must keep the order in which figures_fields() writes its values, since the header repeats
    // these names once for the own figures and once for the through figures.
    static const char* const columns[] = {"Sent",    "Received", "Loss %",   "Last ms",
                                          "Avg ms",  "Best ms",  "Worst ms", "StDev ms",
                                          "Jitter ms"};
    std::string text = "\r\nHop,Branch Router,Flows";
    for (const char* part : {"Own ", "Through "})
        for (const char* column : columns) text += std::string(",") + part + column;
    text += "\r\n" + rows;
    // The rows already end in a line break, so this one makes the empty line. The header of the
    // moves is written even when no flow moved.
    text += "\r\nRound,Time ms,Hop,Flow,From,To\r\n";
    for (const flow_move& m : figures.moves())
        text += std::to_string(m.round) + "," + fixed_decimals(m.time_ms, 1) + "," +
                std::to_string(m.hop) + "," + std::to_string(m.flow) + "," + csv_field(m.from) +
                "," + csv_field(m.to) + "\r\n";
    return text;
}

wxString branch_details_text(const branch_figures& figures, int hop)
{
    const std::vector<branch_router>& routers = figures.routers(hop);
    if (routers.empty()) return wxString();
    wxString text = "\nBranches (own: its answers; through: its flows' probes to the destination) :\n";
    for (const branch_router& r : routers) {
        // Routers that flows have left stay listed, with 0 flows and the figures they had
        // gathered.
        text += r.address + wxString::Format(" (%zu flows) : own ", figures.flows_at(hop, r.address).size()) +
                figures_words(r.own.figures) + "; through " + figures_words(r.through.figures) + "\n";
    }
    // The moves are kept for the whole path, so those of other hops are filtered out here.
    for (const flow_move& m : figures.moves())
        if (m.hop == hop)
            text += wxString::Format("Round %d : flow %u moved from ", m.round, unsigned(m.flow)) +
                    m.from + " to " + m.to + "\n";
    return text;
}
