#include "probe.h"

#include <cstring>

#include "packet_bytes.h"

namespace {

constexpr size_t ipv4_header_length = 20;
constexpr size_t tcp_probe_length = 40;
constexpr size_t icmp_probe_length = 28;
constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t protocol_tcp = 6;
constexpr uint8_t icmp_echo_request = 8;
constexpr uint8_t tcp_flag_syn = 0x02;
constexpr uint16_t dont_fragment = 0x4000;

// The checksum comes back in the memory order of the summed words, so it is
// copied in as it is, not converted.
void store_checksum(uint8_t* at, uint16_t checksum) { std::memcpy(at, &checksum, 2); }

void write_ipv4_checksum(uint8_t* packet)
{
    put16(packet + 10, 0);
    store_checksum(packet + 10, internet_checksum(ipv4_header_length, packet));
}

// TCP sums a pseudo-header (addresses, zero, protocol, TCP length) in front
// of the segment; the segment here is the bare 20-byte header.
void write_tcp_checksum(uint8_t* packet)
{
    constexpr size_t tcp_length = tcp_probe_length - ipv4_header_length;
    uint8_t summed[12 + tcp_length] = {};
    std::memcpy(summed, packet + 12, 8);
    summed[9] = protocol_tcp;
    put16(summed + 10, tcp_length);
    put16(packet + ipv4_header_length + 16, 0);
    std::memcpy(summed + 12, packet + ipv4_header_length, tcp_length);
    store_checksum(packet + ipv4_header_length + 16, internet_checksum(sizeof summed, summed));
}

void write_icmp_checksum(uint8_t* packet)
{
    uint8_t* icmp = packet + ipv4_header_length;
    put16(icmp + 2, 0);
    store_checksum(icmp + 2, internet_checksum(icmp_probe_length - ipv4_header_length, icmp));
}

}  // namespace

uint16_t internet_checksum(size_t length, const void* bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
        // Folding as we go keeps the sum exact for any length.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < length) {
        const uint8_t padded[2] = {data[i], 0};
        uint16_t word;
        std::memcpy(&word, padded, 2);
        sum += word;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

probe_burst::probe_burst(const probe_context& context) : context_(context)
{
    uint8_t* ip = buffer_;
    ip[0] = 0x45;
    put16(ip + 2, tcp_probe_length);
    put16(ip + 6, dont_fragment);
    ip[9] = protocol_tcp;
    // Addresses are already in network byte order.
    std::memcpy(ip + 12, &context_.source, 4);
    std::memcpy(ip + 16, &context_.destination, 4);
    uint8_t* tcp = ip + ipv4_header_length;
    put16(tcp + 2, context_.destination_port);
    tcp[12] = 0x50;
    tcp[13] = tcp_flag_syn;
}

bool probe_burst::next()
{
    if (tcp_ && hop_ == last_hop) {
        switch_to_icmp();
        hop_ = first_hop - 1;
    }
    if (hop_ >= last_hop) return false;
    ++hop_;
    if (tcp_)
        build_tcp(hop_);
    else
        build_icmp(hop_);
    return true;
}

void probe_burst::build_tcp(int hop)
{
    uint8_t* ip = buffer_;
    ip[8] = static_cast<uint8_t>(hop);
    put16(ip + 4, static_cast<uint16_t>(context_.base_identification + hop));
    write_ipv4_checksum(ip);
    uint8_t* tcp = ip + ipv4_header_length;
    put16(tcp, static_cast<uint16_t>(context_.source_port + context_.flow));
    put32(tcp + 4, context_.base_sequence + round_sequence_offset(context_.round) +
                       static_cast<uint32_t>(hop));
    write_tcp_checksum(ip);
    length_ = tcp_probe_length;
}

// Only the fields that differ are rewritten. The echo sequence number at
// bytes 26-27 counts the rounds; in round 1 it equals the low half of the
// last TCP sequence number, which lies there already.
void probe_burst::switch_to_icmp()
{
    uint8_t* ip = buffer_;
    ip[9] = protocol_icmp;
    put16(ip + 2, icmp_probe_length);
    ip[ipv4_header_length] = icmp_echo_request;
    ip[ipv4_header_length + 1] = 0;
    put16(ip + ipv4_header_length + 6,
          round_echo_sequence(context_.base_sequence, context_.round));
    tcp_ = false;
}

void probe_burst::build_icmp(int hop)
{
    uint8_t* ip = buffer_;
    const auto identification = static_cast<uint16_t>(context_.base_identification + hop);
    ip[8] = static_cast<uint8_t>(hop);
    put16(ip + 4, identification);
    if (context_.flow != 0) {
        build_flow_echo(hop);
        return;
    }
    write_ipv4_checksum(ip);
    put16(ip + ipv4_header_length + 4, identification);
    write_icmp_checksum(ip);
    length_ = icmp_probe_length;
}

// The echo probe of a flow: its identifier names the flow, its sequence
// number the hop, and the payload's ones' complement of the sequence keeps
// the sum, and with it the checksum, the same at every hop.
void probe_burst::build_flow_echo(int hop)
{
    uint8_t* ip = buffer_;
    uint8_t* icmp = ip + ipv4_header_length;
    put16(ip + 2, icmp_probe_length + 2);
    write_ipv4_checksum(ip);
    const uint16_t sequence = flow_echo_sequence(context_.base_sequence, hop);
    put16(icmp + 4, flow_echo_identifier(context_.base_identification, context_.flow));
    put16(icmp + 6, sequence);
    put16(icmp + 8, static_cast<uint16_t>(~sequence));
    put16(icmp + 2, 0);
    store_checksum(icmp + 2, internet_checksum(icmp_probe_length + 2 - ipv4_header_length, icmp));
    length_ = icmp_probe_length + 2;
}
