// Probe packets: one burst of 29 TCP SYN probes and 29 ICMP echo requests,
// hop h carried in the IPv4 identification, the TCP sequence number and the
// ICMP echo identifier so that any answer tells which hop it belongs to. A
// trace of several rounds also carries the round in the TCP and the echo
// sequence numbers (probe_constants.h); round 1 is the one-shot burst.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ip_address.h"
#include "probe_constants.h"


// RFC 1071 Internet checksum of length bytes; an odd last byte counts as if
// followed by a zero byte. The result is in network byte order in memory
// when stored with memcpy, whatever the machine's byte order.
uint16_t internet_checksum(size_t length, const void* bytes);

struct probe_context {
    uint32_t source = 0;       // network byte order
    uint32_t destination = 0;  // network byte order
    uint32_t base_sequence = default_base_sequence;
    uint32_t base_identification = default_base_identification;
    uint16_t source_port = default_source_port;
    uint16_t destination_port = default_destination_port;  // of the TCP probes
    int round = 1;  // 1 and up
    // 0: the trace's own probes; 1 and up: a flow of discovery (round 1
    // only), see probe_constants.h.
    uint16_t flow = 0;
    // An IPv6 trace (probe6.h): these stand for source and destination, and
    // every probe carries the flow label (20 bits; a flow of discovery the
    // label flow_label_of gives it).
    bool ipv6 = false;
    ip_address source6;
    ip_address destination6;
    uint32_t flow_label = default_flow_label;
};

// Builds the burst in order (TCP hops 1..29, then ICMP hops 1..29) in one
// work buffer that is rewritten in place. In round 1 the ICMP echo sequence
// is bytes 26-27 of the last TCP probe (0x57 0xEF with the default base).
class probe_burst {
public:
    explicit probe_burst(const probe_context& context);

    // Moves to the next probe; false once all 58 were produced.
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
