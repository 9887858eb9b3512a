// The words of the probe helper's protocol lines: split on single spaces,
// numbers in decimal without signs or spaces, addresses as dotted quads or
// IPv6 literals. Shared by the request and the answer lines.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ip_address.h"

namespace line_words {

// Splits off the next word (separated by single spaces).
inline std::string_view next_word(std::string_view& rest)
{
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return word;
}

template <class Number>
inline bool parse_number(std::string_view text, Number& value)
{
    if (text.empty() || text.size() > 20) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Dotted quad, four decimal octets without leading signs; network order.
inline bool parse_dotted(std::string_view text, uint32_t& address)
{
    std::array<uint8_t, 4> octets{};
    for (size_t i = 0; i < 4; ++i) {
        const size_t dot = text.find('.');
        if ((i < 3) == (dot == std::string_view::npos)) return false;
        const std::string_view part = text.substr(0, dot);
        unsigned value = 0;
        if (part.size() > 3 || !parse_number(part, value) || value > 255) return false;
        octets[i] = static_cast<uint8_t>(value);
        text = i < 3 ? text.substr(dot + 1) : std::string_view();
    }
    std::memcpy(&address, octets.data(), 4);
    return true;
}

// A dotted quad as above, or an IPv6 literal (any text with a colon).
inline bool parse_address_word(std::string_view text, ip_address& address)
{
    if (text.find(':') == std::string_view::npos) {
        uint32_t value = 0;
        if (!parse_dotted(text, value)) return false;
        address = ip_address::ipv4(value);
        return true;
    }
    if (text.size() > 45) return false;
    const std::optional<ip_address> parsed = parse_address(std::string(text));
    if (!parsed || !parsed->v6) return false;
    address = *parsed;
    return true;
}

}  // namespace line_words
