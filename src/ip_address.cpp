/*
 * Converts between packet bytes, the address value and its text, copying bytes in network order
 * without swapping them.
 */
#include "ip_address.h"

#include <arpa/inet.h>

#include <cstring>

ip_address ip_address::ipv4(uint32_t network_order)
{
    ip_address address;
    // The other twelve bytes stay zero, which operator== relies on because it compares all
    // sixteen.
    std::memcpy(address.bytes.data(), &network_order, 4);
    return address;
}

ip_address ip_address::ipv6(const uint8_t* sixteen)
{
    ip_address address;
    address.v6 = true;
    std::memcpy(address.bytes.data(), sixteen, 16);
    return address;
}

uint32_t ip_address::ipv4_value() const
{
    if (v6) return 0;
    uint32_t value;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

std::string address_text(const ip_address& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text) ==
        nullptr)
        return std::string();
    return text;
}

std::optional<ip_address> parse_address(const std::string& text)
{
    ip_address address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
    // The family flag is set before the second attempt; an IPv6 literal that parses overwrites all
    // sixteen bytes, so nothing of the IPv4 attempt remains.
    address.v6 = true;
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}
