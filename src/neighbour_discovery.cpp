#include "neighbour_discovery.h"

#include <algorithm>
#include <cstring>

#include "packet_bytes.h"
#include "probe6.h"

namespace {

constexpr size_t ethernet_header_length = 14;
constexpr uint16_t ethertype_ipv6 = 0x86DD;
constexpr size_t ipv6_header_length = 40;
constexpr uint8_t next_icmpv6 = 58;
// Neighbour Discovery messages are sent with hop limit 255; a packet that
// arrives with less was forwarded by a router, so it is not a neighbour's.
constexpr uint8_t discovery_hop_limit = 255;
constexpr uint8_t type_solicitation = 135;
constexpr uint8_t type_advertisement = 136;
// Type, code, checksum, reserved or flags, then the target address.
constexpr size_t target_offset = 8;
constexpr size_t options_offset = target_offset + 16;
constexpr uint8_t option_source_link_address = 1;
constexpr uint8_t option_target_link_address = 2;
constexpr size_t option_unit = 8;

// The target link-layer address option among the options of an
// advertisement, which lie from `at` to the end of the message. An option
// of length 0 makes the whole message invalid (RFC 4861 section 4.6).
std::optional<std::optional<mac_address>> target_option(const bytes_view& icmp, size_t at,
                                                        size_t end)
{
    while (at + 2 <= end) {
        const size_t length = icmp.u8(at + 1) * option_unit;
        if (length == 0 || length > end - at) return std::nullopt;
        if (icmp.u8(at) == option_target_link_address && length >= 8) {
            mac_address mac;
            std::memcpy(mac.data(), icmp.at(at + 2), mac.size());
            return std::optional<mac_address>(mac);
        }
        at += length;
    }
    return std::optional<mac_address>();
}

}  // namespace

std::array<uint8_t, neighbour_solicitation_length>
neighbour_solicitation(const ip_address& own, const mac_address& own_mac,
                       const ip_address& target)
{
    std::array<uint8_t, neighbour_solicitation_length> frame{};
    const uint8_t* t = target.bytes.data();
    const uint8_t ethernet[ethernet_header_length] = {
        0x33, 0x33, 0xff, t[13], t[14], t[15], own_mac[0], own_mac[1], own_mac[2],
        own_mac[3], own_mac[4], own_mac[5], 0x86, 0xdd};
    std::memcpy(frame.data(), ethernet, sizeof ethernet);
    uint8_t* ip = frame.data() + ethernet_header_length;
    constexpr size_t message_length = neighbour_solicitation_length - 14 - ipv6_header_length;
    put32(ip, 6u << 28);
    put16(ip + 4, message_length);
    ip[6] = next_icmpv6;
    ip[7] = discovery_hop_limit;
    std::memcpy(ip + 8, own.bytes.data(), 16);
    const uint8_t solicited_node[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff,
                                        t[13], t[14], t[15]};
    std::memcpy(ip + 24, solicited_node, 16);
    uint8_t* icmp = ip + ipv6_header_length;
    icmp[0] = type_solicitation;
    std::memcpy(icmp + target_offset, t, 16);
    icmp[options_offset] = option_source_link_address;
    icmp[options_offset + 1] = 1;
    std::memcpy(icmp + options_offset + 2, own_mac.data(), own_mac.size());
    write_ipv6_upper_checksum(ip, message_length, 2);
    return frame;
}

std::optional<mac_address> advertised_mac(const uint8_t* frame, size_t captured_length,
                                          const ip_address& target)
{
    if (frame == nullptr) return std::nullopt;
    const bytes_view bytes(frame, captured_length);
    constexpr size_t icmp_at = ethernet_header_length + ipv6_header_length;
    if (!bytes.has(0, icmp_at + options_offset) || bytes.u16(12) != ethertype_ipv6 ||
        bytes.u8(14) >> 4 != 6 || bytes.u8(14 + 6) != next_icmpv6 ||
        bytes.u8(14 + 7) != discovery_hop_limit)
        return std::nullopt;
    const bytes_view icmp = bytes.from(icmp_at);
    if (icmp.u8(0) != type_advertisement || icmp.u8(1) != 0 ||
        !std::equal(target.bytes.begin(), target.bytes.end(), icmp.at(target_offset)))
        return std::nullopt;
    // The options end with the message: the payload length, or the capture
    // when it is cut short.
    const size_t end = std::min<size_t>(bytes.u16(14 + 4), captured_length - icmp_at);
    const auto option = target_option(icmp, options_offset, end);
    if (!option) return std::nullopt;
    if (*option) return *option;
    mac_address source;
    std::memcpy(source.data(), frame + 6, source.size());
    return source;
}
