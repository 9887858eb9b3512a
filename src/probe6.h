// IPv6 probes: the burst of probe.h for an IPv6 destination. IPv6 has no
// identification field, so the hop travels only where the answers bring it
// back: the TCP sequence number (base + 32 * (round - 1) + hop) and the
// ICMPv6 echo identifier (base_identification + hop), with the echo
// sequence counting the rounds as for IPv4. The hop limit is the hop.
// A flow of discovery (context.flow > 0) has its own source port and flow
// label at every hop, and its echo probes the identifier and sequence of an
// IPv4 echo flow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe.h"

// Writes the checksum of the upper-layer message (TCP, ICMPv6) of at most
// max_checksummed_upper_length bytes that directly follows the fixed IPv6
// header of packet, into the two bytes at checksum_at in that message,
// summed over the IPv6 pseudo-header (RFC 8200 section 8.1).
constexpr size_t max_checksummed_upper_length = 64;
void write_ipv6_upper_checksum(uint8_t* packet, size_t upper_length, size_t checksum_at);

class probe_burst6 {
public:
    // Reads source6, destination6, flow_label, flow and the bases of the context.
    explicit probe_burst6(const probe_context& context);

    // Moves to the next probe (TCP hops 1..29, then ICMPv6 hops 1..29);
    // false once all 58 were produced.
    bool next();

    const uint8_t* packet() const { return buffer_; }
    size_t length() const { return length_; }
    int hop() const { return hop_; }
    bool is_tcp() const { return tcp_; }

private:
    void build_tcp(int hop);
    void switch_to_icmp();
    void build_icmp(int hop);
    void build_flow_echo(int hop);

    probe_context context_;
    uint8_t buffer_[64] = {};
    size_t length_ = 0;
    int hop_ = 0;
    bool tcp_ = true;
};
