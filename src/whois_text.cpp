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
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Length of the UTF-8 sequence that starts with this byte (1 to 4), and the
// code bits it carries; 0 for a byte that cannot start one.
size_t sequence_length(unsigned char lead, char32_t& code)
{
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        return 4;
    }
    return 0;
}

// wxString::FromUTF8 is laxer than strict_utf8_sequence: it reads overlong
// forms (E0 80 80 becomes a NUL inside the text, E0 80 AF a '/'), encoded
// surrogates and code points past U+10FFFF, which cannot be turned back
// into UTF-8.
bool is_strict_utf8(std::string_view text)
{
    char32_t code = 0;
    for (size_t length = 0; !text.empty(); text.remove_prefix(length))
        if ((length = strict_utf8_sequence(text, code)) == 0)
            return false;
    return true;
}

}  // namespace

size_t strict_utf8_sequence(std::string_view text, char32_t& code)
{
    static const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const size_t length =
        text.empty() ? 0 : sequence_length(static_cast<unsigned char>(text[0]), code);
    if (length == 0 || text.size() < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string find_referral(std::string_view response)
{
    std::string_view rest = up_to_nul(response);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto at = line.find("whois.");
        if (at != std::string_view::npos)
            return std::string(trim_right(line.substr(at)));
    }
    return std::string();
}

wxString wide_from_network_text(std::string_view bytes)
{
    const std::string_view text = up_to_nul(bytes);
    if (text.empty())
        return wxString();
    if (is_strict_utf8(text))
        return wxString::FromUTF8(text.data(), text.size());
    return wxString(text.data(), wxConvISO8859_1, text.size());
}
