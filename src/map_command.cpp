#include "map_command.h"

#include "decimal_text.h"

wxString map_coordinate_text(float degrees)
{
    return wxString::FromAscii(general_decimals(degrees).c_str());
}

wxString js_single_quoted(const wxString& text)
{
    wxString escaped;
    escaped.reserve(text.length());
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

wxString clear_command() { return "clear_map();"; }

wxString plot_log_entry(const wxString& command)
{
    return "Javascript command : " + command;
}
