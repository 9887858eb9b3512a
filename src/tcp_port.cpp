/*
 * Reads the digits by hand, so a sign or a space is refused like a letter; the five-character
 * limit keeps the value at 99999 or less, far from overflow.
 */
#include "tcp_port.h"

const char* const tcp_port_rule = "a TCP port is a whole number from 1 to 65535";

std::optional<uint16_t> parse_tcp_port(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}
