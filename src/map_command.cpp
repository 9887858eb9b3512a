/*
 * Builds the text of the JavaScript calls that the map bridge runs on the page; nothing is run
 * here. Values taken from a trace pass through property, which quotes and escapes them, so the
 * page receives even numbers as strings. branch_lines picks the links to draw and line_command
 * words one of them. Hops count from 0 in the records and lines but from 1 in the commands.
 */
#include "map_command.h"

#include <algorithm>
#include <set>

#include "decimal_text.h"
#include "flow_links.h"

wxString map_coordinate_text(float degrees)
{
    return wxString::FromAscii(general_decimals(degrees).c_str());
}

wxString js_single_quoted(const wxString& text)
{
    wxString escaped;
    escaped.reserve(text.length());
    // Each character is looked at once, so the backslash added before a quote is not escaped
    // again: L'Aquila becomes L\'Aquila.
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '\\': escaped += "\\\\"; break;
        case '\'': escaped += "\\'"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        // Both end a line in JavaScript source, so a raw one would end the
        // literal in engines older than ES2019.
        case 0x2028: escaped += "\\u2028"; break;
        case 0x2029: escaped += "\\u2029"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

namespace {

wxString property(const char* name, const wxString& value)
{
    return wxString(name) + " : '" + js_single_quoted(value) + "'";
}

}  // namespace

wxString plot_command(const hop_record& record)
{
    const geo_result& where = record.location;
    wxString command = "plot({";
    command += property("ip_address", record.address) + ", ";
    command += property("node_number", wxString::Format("%d", record.hop + 1)) + ", ";
    command += property("country_code", where.country_code) + ", ";
    command += property("city", where.city) + ", ";
    command += property("latitude", map_coordinate_text(where.latitude)) + ", ";
    command += property("longitude", map_coordinate_text(where.longitude));
    if (record.asn != 0) {
        const wxString number = wxString::Format("%u", static_cast<unsigned>(record.asn));
        command += ", " + property("as_number", number);
        command += ", " + property("as_name", record.as_name);
    }
    command += "});";
    return command;
}

// run_map_command compares against this exact text to drop the commands still queued, so a clear
// worded differently would leave them waiting.
wxString clear_command() { return "clear_map();"; }

wxString plot_log_entry(const wxString& command)
{
    return "Javascript command : " + command;
}

wxString branch_plot_command(const hop_record& record)
{
    // "plot(" is 5 characters, so Mid(5) keeps everything from the brace on; plot_command must go
    // on starting that way.
    return "plot_branch(" + plot_command(record).Mid(5);
}

bool operator==(const map_line& a, const map_line& b)
{
    return a.from_hop == b.from_hop && a.from == b.from && a.to_hop == b.to_hop && a.to == b.to;
}

namespace {

bool several_routers(const std::vector<flow_routes>& hops, int end)
{
    for (int hop = 1; hop <= end; ++hop)
        if (hops[hop].routers().size() > 1) return true;
    return false;
}

}  // namespace

std::vector<map_line> branch_lines(const wxString& local, const std::vector<flow_routes>& hops,
                                   int end)
{
    std::vector<map_line> lines;
    // The cast comes before the subtraction so that empty hops give -1, not a huge unsigned
    // number, and the next test returns no lines.
    end = std::min(end, static_cast<int>(hops.size()) - 1);
    if (end < 1 || !several_routers(hops, end)) return lines;
    const flow_graph graph = graph_of_flows(local, hops, end);
    // Links carry only node ids, so the ids of unanswered nodes are gathered first to filter the
    // links by either end.
    std::set<wxString> unanswered;
    for (const flow_node& n : graph.nodes)
        if (!n.answered) unanswered.insert(n.id);
    // A hop no router answered has no place on the map.
    for (const flow_link& link : graph.links)
        if (unanswered.count(link.from) == 0 && unanswered.count(link.to) == 0)
            lines.push_back({link.hop, link.from, link.hop + 1, link.to});
    return lines;
}

// plot_router remembers sent lines by this text, so equal lines must give equal text to be drawn
// once.
wxString line_command(const map_line& line)
{
    wxString command = "plot_line({";
    command += property("from_node", wxString::Format("%d", line.from_hop + 1)) + ", ";
    command += property("from_ip", line.from) + ", ";
    command += property("to_node", wxString::Format("%d", line.to_hop + 1)) + ", ";
    command += property("to_ip", line.to);
    return command + "});";
}
