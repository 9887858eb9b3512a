/*
 * Turns an array of hop records into one CSV string. Text columns go through csv_field, which
 * converts to UTF-8 first and then decides on quoting from the bytes; the hop number and the time
 * are appended directly, since their formatting brings in no comma or quote.
 */
#include "csv_export.h"

#include <string_view>

#include "decimal_text.h"

namespace {

bool needs_quotes(const std::string& field)
{
    return field.find_first_of(",\"\r\n") != std::string::npos;
}

// Spreadsheets run a cell that starts with one of these as a formula
// (=HYPERLINK(...), +cmd|...), and host names, cities and owners come from
// the network.
bool starts_like_formula(const std::string& field)
{
    return !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
}

std::string milliseconds_text(double value) { return fixed_decimals(value, 2); }

}  // namespace

std::string csv_field(const wxString& value)
{
    const wxScopedCharBuffer utf8 = value.utf8_str();
    const std::string field(utf8.data(), utf8.length());
    const bool formula = starts_like_formula(field);
    if (!formula && !needs_quotes(field)) return field;
    // The value =1+1 becomes "'=1+1", and a"b becomes "a""b". The formula case is always quoted,
    // even without a comma.
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_text(const hop_record* records, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const hop_record& r = records[i];
        text += std::to_string(r.hop);
        text += ',' + csv_field(r.address);
        text += ',' + csv_field(r.host_name);
        text += ',' + csv_field(r.location.country_code);
        text += ',' + csv_field(r.location.city);
        text += ',' + csv_field(r.owner);
        text += ',' + milliseconds_text(r.rtt_ms);
        text += "\r\n";
    }
    // With no records this line end is the whole file.
    text += "\r\n";
    return text;
}
