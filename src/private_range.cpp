/*
 * Classifies an address text by trying it as IPv6 first and comparing it with the IPv4 ranges only
 * when that parse fails.
 */
#include "private_range.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace {

// Host order makes integer comparison follow address order. Text that inet_addr rejects becomes
// 0xFFFFFFFF, above every range, and so counts as not private.
uint32_t host_order(const char* dotted) { return ntohl(inet_addr(dotted)); }

bool strictly_between(uint32_t value, const char* low, const char* high)
{
    return value > host_order(low) && value < host_order(high);
}

bool is_private_ipv6(const uint8_t* b)
{
    static const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Mask 0xFE lets both fc and fd through; 0xC0 keeps two bits, so fe80 to febf match.
    return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) ||
           std::memcmp(b, loopback, 16) == 0 ||
           (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8);
}

}  // namespace

bool is_private_address(const char* dotted)
{
    if (dotted == nullptr) return false;
    uint8_t v6[16];
    if (inet_pton(AF_INET6, dotted, v6) == 1) return is_private_ipv6(v6);
    const uint32_t value = host_order(dotted);
    return strictly_between(value, "192.168.0.0", "192.168.255.255") ||
           strictly_between(value, "172.16.0.0", "172.31.255.255") ||
           strictly_between(value, "10.0.0.0", "10.255.255.255");
}
