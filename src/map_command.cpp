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

wxString borrowed_location_log_entry(const hop_record& taker,
                                     const hop_record& lender)
{
    return taker.address + " takes the location of : " + lender.address;
}

namespace {

bool country_only(const hop_record& record)
{
    return !record.location.country_code.empty() && record.location.city.empty();
}

bool can_lend(const hop_record& neighbour, const hop_record& record)
{
    return !neighbour.location.city.empty()
        && neighbour.location.country_code.IsSameAs(record.location.country_code, false);
}

}  // namespace

std::vector<wxString> fill_city_from_neighbours(hop_record (&hops)[hop_capacity])
{
    std::vector<wxString> entries;
    // One sweep moves a location one record backwards; as many sweeps as
    // records carry it along any run of country-only records.
    for (int sweep = 0; sweep < hop_capacity; ++sweep) {
        for (int k = 0; k < hop_capacity; ++k) {
            hop_record& record = hops[k];
            if (!country_only(record))
                continue;
            if (k >= 1 && can_lend(hops[k - 1], record)) {
                record.location = hops[k - 1].location;
                entries.push_back(borrowed_location_log_entry(record, hops[k - 1]));
            } else if (k + 1 < hop_capacity && can_lend(hops[k + 1], record)) {
                record.location = hops[k + 1].location;
            }
        }
    }
    return entries;
}
