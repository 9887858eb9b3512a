#include "private_range.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {

uint32_t host_order(const char* dotted) { return ntohl(inet_addr(dotted)); }

bool strictly_between(uint32_t value, const char* low, const char* high)
{
    return value > host_order(low) && value < host_order(high);
}

}  // namespace

bool is_private_address(const char* dotted)
{
    if (dotted == nullptr) return false;
    const uint32_t value = host_order(dotted);
    return strictly_between(value, "192.168.0.0", "192.168.255.255") ||
           strictly_between(value, "172.16.0.0", "172.31.255.255") ||
           strictly_between(value, "10.0.0.0", "10.255.255.255");
}
