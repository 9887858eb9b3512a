#include "whois_text.h"

namespace {

std::string_view up_to_nul(std::string_view text)
{
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim_right(std::string_view text)
{
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// wxString::FromUTF8 accepts encoded surrogates and code points past
// U+10FFFF, which are not Unicode text: converting them back to UTF-8 fails
// (with a toolkit assertion) and GTK refuses them.
bool is_unicode_text(const wxString& text)
{
    for (const wxUniChar c : text) {
        const auto code = c.GetValue();
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    }
    return true;
}

}  // namespace

std::string find_referral(std::string_view response)
{
    std::string_view rest = up_to_nul(response);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto at = line.find("whois.");
        if (at != std::string_view::npos) return std::string(trim_right(line.substr(at)));
    }
    return std::string();
}

wxString wide_from_network_text(std::string_view bytes)
{
    const std::string_view text = up_to_nul(bytes);
    if (text.empty()) return wxString();
    const wxString utf8 = wxString::FromUTF8(text.data(), text.size());
    if (!utf8.empty() && is_unicode_text(utf8)) return utf8;
    return wxString(text.data(), wxConvISO8859_1, text.size());
}
