#include "cli_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <nlohmann/json.hpp>

#include "branch_report.h"
#include "cli_rounds.h"
#include "csv_export.h"
#include "decimal_text.h"
#include "findings.h"
#include "flow_links.h"
#include "interception.h"
#include "node_text.h"
#include "router_cells.h"
#include "terminal_text.h"
#include "unreachable_text.h"

namespace {

enum column {
    hop_column,
    address_column,
    host_column,
    location_column,
    icmp_column,
    tcp_column,
    owner_column,
    time_column,
    as_column,
    column_count,
    // A trace with UDP probes adds their column, a trace of several rounds
    // the statistics columns after it.
    udp_column = column_count,
    all_columns = column_count + 1 + 6
};

const char* const headings[column_count] = {"hop", "address", "host", "location", "icmp",
                                            "tcp", "owner",   "time", "as"};

// The AS cell; "* " before it marks a hop where the route enters another AS.
wxString as_cell(const trace_session& trace, int hop)
{
    const wxString text = as_text(trace.record(hop));
    return trace.as_changed(hop) ? "* " + text : text;
}

using row = std::vector<wxString>;

// Host names, owners and cities come from the network and databases: on a
// terminal, a control character in them would act instead of being shown.
wxString terminal_cell(const wxString& text)
{
    return wxString::FromUTF8(terminal_safe_text(text.utf8_string()));
}

// "yes", the mark of the unreachable that answered the probe, or "-".
wxString reply_cell(bool answered, int unreachable)
{
    // Tested before `answered`, so a probe kind that has both shows the mark and not "yes".
    if (unreachable != no_unreachable)
        return wxString(unreachable_mark(unreachable));
    return answered ? "yes" : "-";
}

// A middlebox's row names it instead of showing its hop as branches.
wxString address_cell(const trace_session& trace, int hop,
                      const std::optional<interception>& caught)
{
    if (caught && caught->hop == hop)
        return intercepted_cell(*caught);
    return table_address_cell(trace.hop(hop).flows, trace.record(hop).address);
}

// The location as the window shows it, but empty where there is none (the
// window's cell is "/" then).
wxString location_cell(const wxString& location_text)
{
    return location_text == "/" ? wxString() : terminal_cell(location_text);
}

row hop_row(const trace_session& trace, int hop, const std::optional<interception>& caught)
{
    const hop_record& record = trace.record(hop);
    if (record.address.empty())
        return {wxString::Format("%d", hop), trace.probed(hop) ? "*" : "not probed yet"};
    return {wxString::Format("%d", hop),
            terminal_cell(address_cell(trace, hop, caught) + extension_suffix(record)),
            hop == 0 ? wxString("Local Machine") : terminal_cell(record.host_name),
            location_cell(trace.hop(hop).location_text),
            reply_cell(record.icmp_reply, record.icmp_unreachable),
            reply_cell(record.tcp_reply, record.tcp_unreachable),
            terminal_cell(record.owner),
            time_cell_text(record.rtt_ms),
            terminal_cell(as_cell(trace, hop))};
}

// The UDP probe's answer at a probed hop, as the other kinds' cells.
void add_udp_cell(row& cells, const trace_session& trace, int hop)
{
    if (hop == 0 || !trace.probed(hop)) return;
    const kind_answer& udp = trace.hop(hop).udp;
    cells.resize(udp_column);
    cells.push_back(reply_cell(udp.answered, udp.unreachable));
}

// Under a hop of several branches, a row per branch router with its
// flows' loss and times to the destination in the statistics columns.
void add_branch_rows(std::vector<row>& rows, const branch_figures& figures, int hop)
{
    for (const branch_row& branch : branch_rows(figures, hop, "-")) {
        row cells(column_count);
        cells[address_column] = "  " + branch.label;
        if (!branch.cells[0].empty()) cells.push_back(branch.cells[0] + "%");
        else cells.push_back(wxString());
        cells.insert(cells.end(), branch.cells.begin() + 1, branch.cells.end());
        rows.push_back(std::move(cells));
    }
}

// Widths count characters, not bytes, so that names outside ASCII line up.
std::string format_row(const row& cells, const size_t (&widths)[all_columns])
{
    // Expects a width for each cell that is at least as large as table_lines measured it.
    wxString line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const wxString& cell = cells[i];
        // Lengths are unsigned, so the comparison has to come before the subtraction: a cell
        // longer than its width would otherwise ask for a huge padding. A cell of 5 characters in
        // a width of 8 gets 3 spaces.
        const wxString padding(' ', widths[i] > cell.length() ? widths[i] - cell.length() : 0);
        if (i > 0)
            line += "  ";
        // Hop numbers are padded on the left so that their digits line up, 7 above 12; the other
        // columns start at the left.
        line += i == hop_column ? padding + cell : cell + padding;
    }
    // Drops the blanks on the right, which the padding of the last cell or of empty cells leaves
    // behind.
    line.Trim(true);
    return line.utf8_string();
}

}  // namespace

std::string csv_text_of(const trace_session& trace)
{
    // Joining changes the addresses, so it works on a copy and the trace stays as it is. The copy
    // has room for hop_capacity records, and trace.hops() must not hold more.
    hop_record records[hop_capacity];
    std::copy(std::begin(trace.hops()), std::end(trace.hops()), std::begin(records));
    join_split_addresses(records, hop_capacity, trace);
    return csv_text(records, hop_capacity);
}

std::vector<std::string> table_lines(const trace_session& trace, const std::string& title,
                                     bool with_statistics)
{
    std::vector<row> rows{row(std::begin(headings), std::end(headings))};
    const bool udp = trace.udp_port() != 0;
    if (udp) rows.front().push_back("udp");
    if (with_statistics)
        rows.front().insert(rows.front().end(), std::begin(statistics_headings),
                            std::end(statistics_headings));
    const int deepest = trace.deepest_answered();
    const std::optional<interception> caught = find_interception(trace);
    for (int hop = 0; hop <= deepest; ++hop) {
        rows.push_back(hop_row(trace, hop, caught));
        if (udp) add_udp_cell(rows.back(), trace, hop);
        if (!with_statistics || hop == 0 || !trace.probed(hop))
            continue;
        row& cells = rows.back();
        cells.resize(udp ? udp_column + 1 : column_count);
        const std::vector<wxString> figures = table_statistics_cells(trace, hop);
        cells.insert(cells.end(), figures.begin(), figures.end());
        add_branch_rows(rows, trace.branches(), hop);
    }

    size_t widths[all_columns] = {3};
    for (const row& cells : rows)
        for (size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].length());

    std::vector<std::string> lines{terminal_safe_text(title)};
    for (const row& cells : rows)
        lines.push_back(format_row(cells, widths));
    return lines;
}

std::vector<std::string> report_lines(const trace_session& trace, const std::string& title,
                                      bool with_statistics)
{
    std::vector<std::string> lines = table_lines(trace, title, with_statistics);
    const std::vector<finding> found = findings_of(trace);
    if (!found.empty() || trace.path_mtu())
        lines.emplace_back();
    if (trace.path_mtu())
        lines.push_back("Path MTU: " + std::to_string(trace.path_mtu()->mtu) + " bytes" +
                        (trace.path_mtu()->hop == 0 ? " reach the destination" : ""));
    for (const finding& f : found)
        lines.push_back(terminal_safe_text(f.text.utf8_string()));
    return lines;
}

std::string unreachable_summary(const trace_session& trace)
{
    // The TCP probes' unreachable ended the trace; without one, the echo
    // probes' tells where their path ended.
    int hop = trace.end_hop();
    // An end hop of 0 means that the TCP probes found no end, so it is ruled out before the record
    // is looked at. An end hop above 0 without an unreachable also falls through to the echo
    // probes.
    const bool tcp = hop > 0 && trace.record(hop).tcp_unreachable != no_unreachable;
    if (!tcp)
        hop = trace.echo_end_hop();
    if (hop == 0)
        return "";
    const int code = tcp ? trace.record(hop).tcp_unreachable : trace.record(hop).icmp_unreachable;
    // Taken from the answer of the probe kind whose code is told, not from the record's address:
    // TCP and echo probes can be answered by different routers at the same hop.
    const wxString& from = (tcp ? trace.hop(hop).tcp : trace.hop(hop).icmp).address;
    const std::string who = from == trace.destination()
                                ? std::string("destination")
                                : from.utf8_string() + " at hop " + std::to_string(hop);
    return who + " answered: " + unreachable_words(code);
}

std::string port_words(uint16_t port)
{
    return port == default_destination_port ? "" : " port " + std::to_string(port);
}

std::string finished_title(const trace_session& trace)
{
    const std::string title = "destination " + trace.destination().utf8_string() +
                              port_words(trace.port()) +
                              (trace.reached()   ? " reached"
                               : trace.probed() ? " not reached"
                                                 : " not probed yet");
    const std::string summary = trace.reached() ? "" : unreachable_summary(trace);
    return summary.empty() ? title : title + ", " + summary;
}
