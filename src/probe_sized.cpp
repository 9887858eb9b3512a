#include "probe_sized.h"

#include <algorithm>
#include <cstring>

#include "packet_bytes.h"
#include "probe6.h"

namespace {

constexpr int ipv4_header = 20;
constexpr int ipv6_header = 40;
constexpr int tcp_header = 20;
constexpr uint8_t protocol_tcp = 6;

// In the memory order of the summed words, as probe.cpp stores it.
void store_checksum(uint8_t* at, uint16_t checksum) { std::memcpy(at, &checksum, 2); }

template <class burst_type> std::vector<uint8_t> bare_probe(burst_type burst, int hop)
{
    while (burst.next())
        if (burst.is_tcp() && burst.hop() == hop)
            return std::vector<uint8_t>(burst.packet(), burst.packet() + burst.length());
    return {};
}

// The TCP checksum over the pseudo-header and the segment from `segment`
// on; the field is zero while summing. IPv4's pseudo-header is the two
// addresses, a zero, the protocol and the 16-bit length; IPv6's the two
// addresses, the 32-bit length, three zeros and the next header.
void write_tcp_checksum(std::vector<uint8_t>& packet, bool ipv6, size_t segment)
{
    const size_t addresses = ipv6 ? 8 : 12;
    const size_t address_bytes = ipv6 ? 32 : 8;
    const size_t length = packet.size() - segment;
    std::vector<uint8_t> summed(packet.begin() + static_cast<long>(addresses),
                                packet.begin() + static_cast<long>(addresses + address_bytes));
    if (ipv6)
        summed.insert(summed.end(), {0, 0, static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(length), 0, 0, 0, protocol_tcp});
    else
        summed.insert(summed.end(), {0, protocol_tcp, static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(length)});
    put16(packet.data() + segment + 16, 0);
    summed.insert(summed.end(), packet.begin() + static_cast<long>(segment), packet.end());
    store_checksum(packet.data() + segment + 16, internet_checksum(summed.size(), summed.data()));
}

}  // namespace

int sized_probe_min(bool ipv6) { return (ipv6 ? ipv6_header : ipv4_header) + tcp_header; }

std::vector<uint8_t> sized_tcp_probe(const probe_context& context, int hop, int size)
{
    std::vector<uint8_t> packet = context.ipv6 ? bare_probe(probe_burst6(context), hop)
                                               : bare_probe(probe_burst(context), hop);
    if (packet.empty())
        return packet;
    size = std::clamp(size, sized_probe_min(context.ipv6), sized_probe_max);
    packet.resize(static_cast<size_t>(size), 0);
    if (context.ipv6) {
        put16(packet.data() + 4, static_cast<uint16_t>(size - ipv6_header));
        write_tcp_checksum(packet, true, ipv6_header);
        return packet;
    }
    put16(packet.data() + 2, static_cast<uint16_t>(size));
    put16(packet.data() + 10, 0);
    store_checksum(packet.data() + 10, internet_checksum(ipv4_header, packet.data()));
    write_tcp_checksum(packet, false, ipv4_header);
    return packet;
}
