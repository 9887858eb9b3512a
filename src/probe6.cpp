#include "probe6.h"

#include <cstring>

#include "packet_bytes.h"

namespace {

constexpr size_t ipv6_header_length = 40;
constexpr size_t tcp_header_length = 20;
constexpr size_t echo_header_length = 8;
constexpr uint8_t next_header_tcp = 6;
constexpr uint8_t next_header_icmpv6 = 58;
constexpr uint8_t icmpv6_echo_request = 128;
constexpr uint8_t tcp_flag_syn = 0x02;

// Version 6, traffic class 0, then the 20-bit flow label (the flow's own
// in a discovery).
void write_ipv6_header(uint8_t* ip, const probe_context& context)
{
    put32(ip, 6u << 28 | flow_label_of(context.flow_label, context.flow));
    std::memcpy(ip + 8, context.source6.bytes.data(), 16);
    std::memcpy(ip + 24, context.destination6.bytes.data(), 16);
}

}  // namespace

// TCP and ICMPv6 both sum the IPv6 pseudo-header (source, destination,
// upper-layer length as 32 bits, three zero bytes, next header) in front of
// their own bytes; the checksum field is zero while summing.
void write_ipv6_upper_checksum(uint8_t* packet, size_t upper_length, size_t checksum_at)
{
    uint8_t summed[ipv6_header_length + max_checksummed_upper_length] = {};
    if (upper_length > max_checksummed_upper_length) return;
    std::memcpy(summed, packet + 8, 32);
    put32(summed + 32, static_cast<uint32_t>(upper_length));
    summed[39] = packet[6];
    uint8_t* upper = packet + ipv6_header_length;
    put16(upper + checksum_at, 0);
    std::memcpy(summed + ipv6_header_length, upper, upper_length);
    const uint16_t checksum = internet_checksum(ipv6_header_length + upper_length, summed);
    // In the memory order of the summed words, as probe.cpp stores it.
    std::memcpy(upper + checksum_at, &checksum, 2);
}

// Without an identification field, every probe is told apart by what its
// answers bring back: a router's ICMPv6 error quotes the probe's IPv6
// header and as much of the rest as fits, so the TCP sequence number names
// the hop and round of a TCP probe and the echo identifier (hop) and
// sequence (round) those of an echo probe; the destination acknowledges the
// sequence number or echoes identifier and sequence back.
probe_burst6::probe_burst6(const probe_context& context) : context_(context)
{
    write_ipv6_header(buffer_, context_);
    put16(buffer_ + 4, tcp_header_length);
    buffer_[6] = next_header_tcp;
    uint8_t* tcp = buffer_ + ipv6_header_length;
    put16(tcp, static_cast<uint16_t>(context_.source_port + context_.flow));
    put16(tcp + 2, context_.destination_port);
    tcp[12] = 0x50;
    tcp[13] = tcp_flag_syn;
}

bool probe_burst6::next()
{
    if (tcp_ && hop_ == last_hop) {
        switch_to_icmp();
        hop_ = first_hop - 1;
    }
    if (hop_ >= last_hop)
        return false;
    ++hop_;
    buffer_[7] = static_cast<uint8_t>(hop_);
    if (tcp_)
        build_tcp(hop_);
    else
        build_icmp(hop_);
    return true;
}

void probe_burst6::build_tcp(int hop)
{
    uint8_t* tcp = buffer_ + ipv6_header_length;
    put32(tcp + 4, context_.base_sequence + round_sequence_offset(context_.round) +
                       static_cast<uint32_t>(hop));
    write_ipv6_upper_checksum(buffer_, tcp_header_length, 16);
    length_ = ipv6_header_length + tcp_header_length;
}

void probe_burst6::switch_to_icmp()
{
    put16(buffer_ + 4, echo_header_length);
    buffer_[6] = next_header_icmpv6;
    uint8_t* echo = buffer_ + ipv6_header_length;
    std::memset(echo, 0, tcp_header_length);
    echo[0] = icmpv6_echo_request;
    put16(echo + 6, round_echo_sequence(context_.base_sequence, context_.round));
    tcp_ = false;
}

void probe_burst6::build_icmp(int hop)
{
    if (context_.flow != 0) {
        build_flow_echo(hop);
        return;
    }
    uint8_t* echo = buffer_ + ipv6_header_length;
    put16(echo + 4, static_cast<uint16_t>(context_.base_identification + hop));
    write_ipv6_upper_checksum(buffer_, echo_header_length, 2);
    length_ = ipv6_header_length + echo_header_length;
}

// The echo probe of a flow, as over IPv4: its identifier names the flow,
// its sequence number the hop, and two bytes of payload (the sequence's
// ones' complement) keep the checksum the same at every hop.
void probe_burst6::build_flow_echo(int hop)
{
    constexpr size_t flow_echo_length = echo_header_length + 2;
    put16(buffer_ + 4, flow_echo_length);
    uint8_t* echo = buffer_ + ipv6_header_length;
    const uint16_t sequence = flow_echo_sequence(context_.base_sequence, hop);
    put16(echo + 4, flow_echo_identifier(context_.base_identification, context_.flow));
    put16(echo + 6, sequence);
    put16(echo + 8, static_cast<uint16_t>(~sequence));
    write_ipv6_upper_checksum(buffer_, flow_echo_length, 2);
    length_ = ipv6_header_length + flow_echo_length;
}
