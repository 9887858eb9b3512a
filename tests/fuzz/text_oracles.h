// Readers that take the program's output back the way its consumers read
// it: a JavaScript engine reading a plot command, a spreadsheet reading
// the CSV file, a terminal showing the console's text. Fuzz targets and tests use them to check that text from
// the network arrives as a value and never as code or structure.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

namespace oracle {

inline bool js_line_terminator(wxUniChar c)
{
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Reads a single-quoted JavaScript literal's content from `at` (just after
// the opening quote) through its closing quote, undoing the escapes the
// map commands write. False when the literal is not well formed or uses an
// escape the commands never write.
inline bool read_js_literal(const wxString& source, size_t& at, wxString& value)
{
    value.clear();
    while (at < source.length()) {
        const wxUniChar c = source[at++];
        if (c == '\'') return true;
        if (js_line_terminator(c)) return false;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (at >= source.length()) return false;
        const wxUniChar e = source[at++];
        if (e == 'n') value += '\n';
        else if (e == 'r') value += '\r';
        else if (e == '\\' || e == '\'') value += e;
        else if (e == 'u' && source.Mid(at, 4) == "2028") { value += wxUniChar(0x2028); at += 4; }
        else if (e == 'u' && source.Mid(at, 4) == "2029") { value += wxUniChar(0x2029); at += 4; }
        else return false;
    }
    return false;
}

// The six values of a plot command, in the order the command writes them,
// when the command is exactly one call plot({name : '...', ...}); with the
// six properties; empty otherwise.
inline std::vector<wxString> plot_values(const wxString& command)
{
    static const char* const names[] = {"ip_address", "node_number", "country_code",
                                        "city",       "latitude",    "longitude"};
    size_t at = 0;
    auto take = [&](const wxString& text) {
        if (command.Mid(at, text.length()) != text) return false;
        at += text.length();
        return true;
    };
    std::vector<wxString> values;
    if (!take("plot({")) return {};
    for (size_t i = 0; i < 6; ++i) {
        wxString value;
        if ((i > 0 && !take(", ")) || !take(names[i]) || !take(" : '") ||
            !read_js_literal(command, at, value))
            return {};
        values.push_back(value);
    }
    if (!take("});") || at != command.length()) return {};
    return values;
}

using csv_row = std::vector<std::string>;

// RFC 4180: records end in CR LF; a field in double quotes may hold commas,
// CR, LF and doubled quotes; a quote anywhere else is an error. False when
// the text is not such a file.
inline bool parse_csv(const std::string& text, std::vector<csv_row>& rows)
{
    size_t at = 0;
    while (at < text.size()) {
        csv_row fields;
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                for (++at;; ++at) {
                    if (at >= text.size()) return false;
                    if (text[at] != '"') {
                        field += text[at];
                    } else if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else {
                        ++at;
                        break;
                    }
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r') {
                    if (text[at] == '\n' || text[at] == '"') return false;
                    field += text[at++];
                }
            }
            fields.push_back(field);
            if (at >= text.size() || text[at] != ',') break;
            ++at;
        }
        if (text.compare(at, 2, "\r\n") != 0) return false;
        at += 2;
        rows.push_back(fields);
    }
    return true;
}

// Whether a spreadsheet would run a cell holding this text as a formula.
inline bool formula_cell(const std::string& cell)
{
    return !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos;
}

// Whether a terminal acts on this character instead of showing it: C0 and
// C1 controls and DEL start or make up control functions (ECMA-48), and a
// terminal that lays out bidirectional text follows the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
inline bool terminal_control(wxUniChar c)
{
    const wxUniChar::value_type v = c.GetValue();
    return v < 0x20 || (v >= 0x7F && v <= 0x9F) || v == 0x061C || v == 0x200E || v == 0x200F ||
           (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069);
}

// Whether these bytes reach a terminal as plain text: UTF-8 in its strict
// form (it reads back the same, without surrogates) and none of the
// characters a terminal acts on, except those in `allowed` (ASCII).
inline bool terminal_text(const std::string& bytes, const std::string& allowed = "")
{
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    const wxScopedCharBuffer back = text.utf8_str();
    if (std::string(back.data(), back.length()) != bytes) return false;
    for (const wxUniChar c : text) {
        const wxUniChar::value_type v = c.GetValue();
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return false;
        const bool allowed_here = v < 0x80 && allowed.find(static_cast<char>(v)) != std::string::npos;
        if (terminal_control(c) && !allowed_here) return false;
    }
    return true;
}

}  // namespace oracle
