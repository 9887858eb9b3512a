/*
 * Splits the text at its last colon, lets inet_pton judge the host and range-checks the port.
 */
#include "listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>

bool parse_listen_address(const std::string& text, std::string& address, uint16_t& port,
                          bool& ipv6)
{
    // The last colon, since an IPv6 host holds colons itself: "[::1]:80" splits into "[::1]" and
    // "80".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    ipv6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (ipv6) host = host.substr(1, host.size() - 2);
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) return false;
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    // address and port change only once every check has passed; ipv6 is set earlier.
    address = host;
    port = static_cast<uint16_t>(value);
    return true;
}
