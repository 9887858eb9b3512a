/*
 * Replaces characters that act on a display with visible escapes. terminal_safe_text works through
 * raw bytes one UTF-8 sequence at a time, while bidi_controls_shown goes through the characters of
 * a wxString and replaces a smaller set; both write their escapes with append_escape.
 */
#include "terminal_text.h"

#include "whois_text.h"

namespace {

bool is_bidi_embedding(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_bidi_control(char32_t c)
{
    return is_bidi_embedding(c) || c == 0x061C || c == 0x200E || c == 0x200F;
}

bool acts_on_terminal(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
}

void append_hex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    // Takes the highest digit first: four digits of 0x202E use shifts 12, 8, 4 and 0 and give
    // 202e.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

void append_escape(std::string& out, char32_t c)
{
    switch (c) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case 0x1B:
        out += "\\e";
        return;
    }
    if (c <= 0x7F)
        append_hex(out, "\\x", c, 2);
    else
        append_hex(out, "\\u", c, 4);
}

}  // namespace

std::string terminal_safe_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t code = 0;
        size_t length = strict_utf8_sequence(bytes, code);
        if (length == 0) {
            append_hex(out, "\\x", static_cast<unsigned char>(bytes[0]), 2);
            // Only the one bad byte is consumed, so the loop moves on and valid text right after
            // it is still recognised.
            length = 1;
        } else if (acts_on_terminal(code)) {
            append_escape(out, code);
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

wxString bidi_controls_shown(const wxString& text)
{
    bool any = false;
    for (const wxUniChar c : text)
        any = any || is_bidi_embedding(c.GetValue());
    if (!any)
        return text;
    wxString out;
    for (const wxUniChar c : text) {
        if (!is_bidi_embedding(c.GetValue())) {
            out += c;
            continue;
        }
        std::string escape;
        append_escape(escape, c.GetValue());
        out += wxString::FromAscii(escape.c_str());
    }
    return out;
}
