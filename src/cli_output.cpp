#include "cli_output.h"

#include <algorithm>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <nlohmann/json.hpp>

#include "decimal_text.h"
#include "node_text.h"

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
    column_count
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

row hop_row(const trace_session& trace, int hop)
{
    const hop_record& record = trace.record(hop);
    if (record.address.empty())
        return {wxString::Format("%d", hop), "*"};
    return {wxString::Format("%d", hop),
            record.address,
            hop == 0 ? wxString("Local Machine") : record.host_name,
            trace.hop(hop).location_text,
            record.icmp_reply ? "yes" : "-",
            record.tcp_reply ? "yes" : "-",
            record.owner,
            time_cell_text(record.rtt_ms),
            as_cell(trace, hop)};
}

// Widths count characters, not bytes, so that names outside ASCII line up.
std::string format_row(const row& cells, const size_t (&widths)[column_count])
{
    wxString line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const wxString& cell = cells[i];
        const wxString padding(' ', widths[i] > cell.length() ? widths[i] - cell.length() : 0);
        if (i > 0)
            line += "  ";
        line += i == hop_column ? padding + cell : cell + padding;
    }
    line.Trim(true);
    return line.utf8_string();
}

// The shortest decimal that reads back as the same float, so 52.52f is
// written 52.52 and not 52.52000045776367.
double shortest_decimal(float value)
{
    for (int digits = 6; digits <= 9; ++digits) {
        std::istringstream back(general_decimals(value, digits));
        back.imbue(std::locale::classic());
        double parsed = 0;
        back >> parsed;
        if (static_cast<float>(parsed) == value)
            return parsed;
    }
    return value;
}

nlohmann::ordered_json reply_json(const hop_record& record)
{
    nlohmann::ordered_json entry;
    entry["hop"] = record.hop;
    entry["address"] = record.address.utf8_string();
    entry["icmp_reply"] = record.icmp_reply;
    entry["tcp_reply"] = record.tcp_reply;
    entry["rtt_ms"] = record.rtt_ms;
    return entry;
}

nlohmann::ordered_json hop_json(const hop_record& record)
{
    nlohmann::ordered_json entry = reply_json(record);
    entry["host_name"] = record.host_name.utf8_string();
    entry["owner"] = record.owner.utf8_string();
    entry["asn"] = record.asn != 0 ? nlohmann::ordered_json(record.asn) : nullptr;
    entry["as_name"] = record.as_name.utf8_string();
    entry["country_code"] = record.location.country_code.utf8_string();
    entry["city"] = record.location.city.utf8_string();
    entry["latitude"] = shortest_decimal(record.location.latitude);
    entry["longitude"] = shortest_decimal(record.location.longitude);
    entry["location_address"] = record.location_address.utf8_string();
    entry["whois_text"] = record.whois_text.utf8_string();
    return entry;
}

}  // namespace

std::vector<std::string> table_lines(const trace_session& trace, const std::string& title)
{
    std::vector<row> rows{row(std::begin(headings), std::end(headings))};
    const int deepest = trace.deepest_answered();
    for (int hop = 0; hop <= deepest; ++hop)
        rows.push_back(hop_row(trace, hop));

    size_t widths[column_count] = {3};
    for (const row& cells : rows)
        for (size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].length());

    std::vector<std::string> lines{title};
    for (const row& cells : rows)
        lines.push_back(format_row(cells, widths));
    return lines;
}

std::string finished_title(const trace_session& trace)
{
    return "destination " + trace.destination().utf8_string() +
           (trace.reached() ? " reached" : " not reached");
}

std::string json_text(const trace_session& trace)
{
    nlohmann::ordered_json out;
    out["destination"] = trace.destination().utf8_string();
    out["reached"] = trace.reached();
    out["replies"] = nlohmann::ordered_json::array();
    for (const session_reply& reply : trace.replies()) {
        nlohmann::ordered_json entry = reply_json(reply.record);
        entry["elapsed_ms"] = reply.elapsed_ms;
        out["replies"].push_back(entry);
    }
    out["hops"] = nlohmann::ordered_json::array();
    for (const hop_record& record : trace.hops())
        if (!record.address.empty())
            out["hops"].push_back(hop_json(record));
    // Texts from the network reach here through wide strings; should one
    // still not convert to valid UTF-8, dump() would throw instead.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
