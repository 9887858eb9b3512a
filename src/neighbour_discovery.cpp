#include "neighbour_discovery.h"

#include <cstring>

#include "probe.h"

namespace {

constexpr size_t ethernet = 14;
constexpr size_t ipv6_header = 40;
constexpr uint8_t next_header_icmpv6 = 58;
constexpr uint8_t solicitation = 135;
constexpr uint8_t advertisement = 136;
constexpr uint8_t option_source_link = 1;
constexpr uint8_t option_target_link = 2;

// The ICMPv6 checksum covers a pseudo-header of both addresses, the upper
// length and the next header value.
uint16_t icmpv6_checksum(const uint8_t* ip, size_t upper_length)
{
    uint8_t summed[40 + 64] = {};
    std::memcpy(summed, ip + 8, 32);
    summed[34] = static_cast<uint8_t>(upper_length >> 8);
    summed[35] = static_cast<uint8_t>(upper_length);
    summed[39] = next_header_icmpv6;
    std::memcpy(summed + 40, ip + ipv6_header, upper_length);
    return internet_checksum(40 + upper_length, summed);
}

}  // namespace

void build_neighbour_solicitation(const ip_address& source, const uint8_t own_mac[6],
                                  const ip_address& target, uint8_t frame[neighbour_solicitation_length])
{
    std::memset(frame, 0, neighbour_solicitation_length);
    const uint8_t* t = target.bytes.data();
    const uint8_t group_mac[6] = {0x33, 0x33, 0xFF, t[13], t[14], t[15]};
    std::memcpy(frame, group_mac, 6);
    std::memcpy(frame + 6, own_mac, 6);
    frame[12] = 0x86;
    frame[13] = 0xDD;
    uint8_t* ip = frame + ethernet;
    constexpr size_t upper = 32;
    ip[0] = 0x60;
    ip[5] = upper;
    ip[6] = next_header_icmpv6;
    ip[7] = 255;
    std::memcpy(ip + 8, source.bytes.data(), 16);
    const uint8_t group[16] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, t[13], t[14], t[15]};
    std::memcpy(ip + 24, group, 16);
    uint8_t* icmp = ip + ipv6_header;
    icmp[0] = solicitation;
    std::memcpy(icmp + 8, t, 16);
    icmp[24] = option_source_link;
    icmp[25] = 1;
    std::memcpy(icmp + 26, own_mac, 6);
    const uint16_t sum = icmpv6_checksum(ip, upper);
    std::memcpy(icmp + 2, &sum, 2);
}

bool neighbour_advertisement_mac(const uint8_t* frame, size_t length, const ip_address& target,
                                 uint8_t mac[6])
{
    if (frame == nullptr || length < ethernet + ipv6_header + 24) return false;
    const uint8_t* ip = frame + ethernet;
    const uint8_t* icmp = ip + ipv6_header;
    if (frame[12] != 0x86 || frame[13] != 0xDD || ip[0] >> 4 != 6 || ip[6] != next_header_icmpv6 ||
        ip[7] != 255 || icmp[0] != advertisement || icmp[1] != 0 ||
        std::memcmp(icmp + 8, target.bytes.data(), 16) != 0)
        return false;
    std::memcpy(mac, frame + 6, 6);
    // Options follow in units of 8 bytes, each within the captured bytes.
    size_t at = ethernet + ipv6_header + 24;
    while (at + 8 <= length) {
        const size_t option_length = static_cast<size_t>(frame[at + 1]) * 8;
        if (option_length == 0 || option_length > length - at) break;
        if (frame[at] == option_target_link) {
            std::memcpy(mac, frame + at + 2, 6);
            break;
        }
        at += option_length;
    }
    return true;
}
