// The Neighbour Solicitation we send for the next router's MAC, and the
// advertisements we take an answer from.
#include "neighbour_discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "probe.h"

namespace {

const mac_address own_mac = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t router_mac[6] = {0x02, 0, 0, 0, 0, 0x02};

// The ICMPv6 message of an IPv6 packet with its pseudo-header sums to zero
// when its checksum is right.
uint16_t checksum_with_pseudo_header(const uint8_t* ip)
{
    const size_t upper = static_cast<size_t>(ip[4] << 8 | ip[5]);
    std::vector<uint8_t> summed(40 + upper, 0);
    std::memcpy(summed.data(), ip + 8, 32);
    summed[34] = ip[4];
    summed[35] = ip[5];
    summed[39] = ip[6];
    std::memcpy(summed.data() + 40, ip + 40, upper);
    return internet_checksum(summed.size(), summed.data());
}

// An advertisement from the router for `target`, with a target link-layer
// option unless `option` is false.
std::vector<uint8_t> advertisement(const ip_address& target, bool option, uint8_t hop_limit = 255)
{
    std::vector<uint8_t> frame(14 + 40 + 24 + (option ? 8 : 0), 0);
    std::memcpy(frame.data(), own_mac.data(), 6);
    std::memcpy(frame.data() + 6, router_mac, 6);
    frame[12] = 0x86;
    frame[13] = 0xDD;
    uint8_t* ip = frame.data() + 14;
    ip[0] = 0x60;
    ip[5] = static_cast<uint8_t>(frame.size() - 54);
    ip[6] = 58;
    ip[7] = hop_limit;
    uint8_t* icmp = ip + 40;
    icmp[0] = 136;
    icmp[4] = 0x60;
    std::memcpy(icmp + 8, target.bytes.data(), 16);
    if (option) {
        icmp[24] = 2;
        icmp[25] = 1;
        const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x22};
        std::memcpy(icmp + 26, other, 6);
    }
    return frame;
}

bool neighbour_advertisement_mac(const uint8_t* frame, size_t length, const ip_address& target,
                                 uint8_t mac[6])
{
    const auto found = advertised_mac(frame, length, target);
    if (found) std::memcpy(mac, found->data(), 6);
    return found.has_value();
}

TEST(neighbour_discovery, solicitation_frame)
{
    const ip_address source = *parse_address("2001:db8::1");
    const ip_address target = *parse_address("fe80::2:abcd:ef01");
    const auto built = neighbour_solicitation(source, own_mac, target);
    const uint8_t* frame = built.data();
    const uint8_t group_mac[6] = {0x33, 0x33, 0xFF, 0xCD, 0xEF, 0x01};
    EXPECT_EQ(std::memcmp(frame, group_mac, 6), 0);
    EXPECT_EQ(std::memcmp(frame + 6, own_mac.data(), 6), 0);
    EXPECT_EQ(frame[12], 0x86);
    EXPECT_EQ(frame[13], 0xDD);
    const uint8_t* ip = frame + 14;
    EXPECT_EQ(ip[0], 0x60);
    EXPECT_EQ(ip[5], 32);    // payload length
    EXPECT_EQ(ip[6], 58);    // ICMPv6
    EXPECT_EQ(ip[7], 255);   // hop limit
    EXPECT_EQ(std::memcmp(ip + 8, source.bytes.data(), 16), 0);
    EXPECT_EQ(address_text(ip_address::ipv6(ip + 24)), "ff02::1:ffcd:ef01");
    EXPECT_EQ(ip[40], 135);
    EXPECT_EQ(std::memcmp(ip + 48, target.bytes.data(), 16), 0);
    EXPECT_EQ(ip[64], 1);  // source link-layer address option
    EXPECT_EQ(std::memcmp(ip + 66, own_mac.data(), 6), 0);
    EXPECT_EQ(checksum_with_pseudo_header(ip), 0);
}

TEST(neighbour_discovery, advertisements)
{
    const ip_address target = *parse_address("fe80::2");
    uint8_t mac[6] = {};
    auto with_option = advertisement(target, true);
    ASSERT_TRUE(neighbour_advertisement_mac(with_option.data(), with_option.size(), target, mac));
    EXPECT_EQ(mac[5], 0x22);  // the option's address
    auto without = advertisement(target, false);
    ASSERT_TRUE(neighbour_advertisement_mac(without.data(), without.size(), target, mac));
    EXPECT_EQ(std::memcmp(mac, router_mac, 6), 0);  // the frame's source
    // Another target, a forwarded one (hop limit below 255), a cut frame.
    EXPECT_FALSE(neighbour_advertisement_mac(with_option.data(), with_option.size(),
                                             *parse_address("fe80::3"), mac));
    auto forwarded = advertisement(target, true, 254);
    EXPECT_FALSE(neighbour_advertisement_mac(forwarded.data(), forwarded.size(), target, mac));
    for (size_t cut = 0; cut < 14 + 40 + 24; ++cut)
        EXPECT_FALSE(neighbour_advertisement_mac(with_option.data(), cut, target, mac)) << cut;
    // A malformed one, whose option claims more than was sent, is not taken.
    with_option[14 + 40 + 25] = 9;
    EXPECT_FALSE(neighbour_advertisement_mac(with_option.data(), with_option.size(), target, mac));
}

}  // namespace
