// An IPv4 or IPv6 address as it lies in a packet, and its text. A trace is
// of one family; the probes, the matcher, the prober and the probe helper's
// protocol carry the destination and the answers' sources as this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct ip_address {
    // Not an aggregate: a bare number must not brace-initialise the bytes.
    ip_address() {}

    bool v6 = false;
    // Network byte order; an IPv4 address fills the first four bytes.
    std::array<uint8_t, 16> bytes{};

    static ip_address ipv4(uint32_t network_order);
    static ip_address ipv6(const uint8_t* sixteen);
    // The IPv4 address in network byte order (0 for an IPv6 address).
    uint32_t ipv4_value() const;
    bool operator==(const ip_address& other) const
    {
        return v6 == other.v6 && bytes == other.bytes;
    }
    bool operator!=(const ip_address& other) const { return !(*this == other); }
};

// Dotted decimal, or the RFC 5952 text of an IPv6 address (lower case, the
// longest run of zero groups as "::").
std::string address_text(const ip_address& address);
// An IPv4 literal in dotted decimal or any IPv6 literal; nothing else.
std::optional<ip_address> parse_address(const std::string& text);
