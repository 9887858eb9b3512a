// Flows on the wire: a flow keeps its 5-tuple (and an echo flow its ICMP
// checksum) at every TTL, and the matcher tells the flow from what an
// answer brings back of its probe. Answers are built around the probes
// themselves, as a router quotes them and as the destination answers them.
// Over IPv6 a flow also keeps one flow label of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "packet_bytes.h"
#include "probe.h"
#include "reply.h"
#include "reply6_fixtures.h"

namespace {

// Generates whole bursts of probes for chosen flow numbers, checks their header fields byte by
// byte, then builds the answers such probes would bring and runs them through match_reply.
// burst_of supplies the probes, time_exceeded and destination_answer turn one into a frame, and
// flow_context sets the matcher up to expect flows. The IPv4 tests come first; namespace v6
// repeats the helpers for 40-byte headers and the FlowProbes6 tests use those. What ties the
// halves together is that flow and hop must both be recoverable from the few probe bytes an answer
// carries.
uint16_t get16(const uint8_t* at) { return bytes_view(at, 2).u16(0); }
uint32_t get32(const uint8_t* at) { return bytes_view(at, 4).u32(0); }

// inet_addr returns network byte order, so ipv4_packet copies these addresses into the header with
// memcpy, without conversion.
const uint32_t local = inet_addr("192.0.2.2");
const uint32_t destination = inet_addr("203.0.113.80");
const uint32_t router = inet_addr("198.51.100.7");

struct probe_bytes {
    bool tcp;
    int hop;
    std::vector<uint8_t> bytes;
};

// Runs a whole burst and copies each packet out, so that probes can be compared with each other
// after the burst has moved on. Tests index the result and take the 29 TCP probes to come before
// the echo probes.
std::vector<probe_bytes> burst_of(uint16_t flow)
{
    probe_context context;
    context.source = local;
    context.destination = destination;
    context.flow = flow;
    probe_burst burst(context);
    std::vector<probe_bytes> probes;
    while (burst.next())
        probes.push_back({burst.is_tcp(), burst.hop(),
                          std::vector<uint8_t>(burst.packet(), burst.packet() + burst.length())});
    return probes;
}

std::vector<uint8_t> ipv4_packet(uint32_t from, uint8_t protocol, const std::vector<uint8_t>& upper)
{
    std::vector<uint8_t> packet(20 + upper.size());
    // Version 4 and a header of five 32-bit words, which is the 20 bytes that the offsets here
    // assume. The header checksum stays zero; these frames are expected to match without it.
    packet[0] = 0x45;
    put16(packet.data() + 2, static_cast<uint16_t>(20 + upper.size()));
    packet[8] = 64;
    packet[9] = protocol;
    std::memcpy(packet.data() + 12, &from, 4);
    std::memcpy(packet.data() + 16, &local, 4);
    std::copy(upper.begin(), upper.end(), packet.begin() + 20);
    return packet;
}

// A router's time-exceeded quoting the probe's header and 8 bytes.
std::vector<uint8_t> time_exceeded(const probe_bytes& probe)
{
    std::vector<uint8_t> icmp = {11, 0, 0, 0, 0, 0, 0, 0};
    // 28 bytes are the 20-byte IP header and the first 8 behind it: the ports and sequence number
    // of a TCP probe, or the ICMP header with the echo identifier and sequence. Flow and hop have
    // to be read from these alone.
    icmp.insert(icmp.end(), probe.bytes.begin(), probe.bytes.begin() + 28);
    return ipv4_packet(router, 1, icmp);
}

// The destination's answer: a SYN-ACK to the probe's port, or the echo
// reply that repeats the request's identifier, sequence and payload.
std::vector<uint8_t> destination_answer(const probe_bytes& probe)
{
    const uint8_t* upper = probe.bytes.data() + 20;
    if (!probe.tcp) {
        std::vector<uint8_t> icmp(upper, probe.bytes.data() + probe.bytes.size());
        // Type 0 makes it an echo reply. The remaining bytes stay as sent, because identifier,
        // sequence and payload are all the matcher gets to find the hop.
        icmp[0] = 0;
        return ipv4_packet(destination, 1, icmp);
    }
    std::vector<uint8_t> tcp(20);
    // The answer swaps the ports, so the probe's source port, which names the flow, arrives as the
    // destination port.
    put16(tcp.data(), get16(upper + 2));
    put16(tcp.data() + 2, get16(upper));
    // A SYN takes up one sequence number, so the acknowledgement is the probe's sequence plus one.
    // In this frame it is the one field that differs from hop to hop.
    put32(tcp.data() + 8, get32(upper + 4) + 1);
    // Data offset of five words, a 20-byte header without options; the next byte sets the SYN and
    // ACK flags.
    tcp[12] = 0x50;
    tcp[13] = 0x12;
    return ipv4_packet(destination, 6, tcp);
}

match_context flow_context()
{
    match_context context;
    // The frames start at the IP header, with no link header in front.
    context.framing = link_framing::raw_ip;
    context.local_address = local;
    context.destination = destination;
    context.flows = true;
    return context;
}

TEST(FlowProbes, AFlowKeepsItsTupleAndChecksumAtEveryTtl)
{
    const std::vector<probe_bytes> flow0 = burst_of(0);
    // Flow 255 is the last one, so its TCP source port is 40255.
    for (uint16_t flow : {1, 2, 255}) {
        SCOPED_TRACE(flow);
        const std::vector<probe_bytes> probes = burst_of(flow);
        ASSERT_EQ(probes.size(), flow0.size());
        for (size_t i = 0; i < probes.size(); ++i) {
            const probe_bytes& probe = probes[i];
            const uint8_t* upper = probe.bytes.data() + 20;
            // The hop stays where it was: TTL and identification.
            EXPECT_EQ(probe.bytes[8], flow0[i].bytes[8]);
            // The identification depends on the hop and not on the flow, so a quoted header gives
            // the same hop for any flow.
            EXPECT_EQ(get16(probe.bytes.data() + 4), get16(flow0[i].bytes.data() + 4));
            // Summing a header together with its own correct checksum gives 0, so this proves the
            // checksum without computing the field again. The ICMP check below works the same way.
            EXPECT_EQ(internet_checksum(20, probe.bytes.data()), 0);
            if (probe.tcp) {
                EXPECT_EQ(get16(upper), 40000 + flow);
                EXPECT_EQ(get16(upper + 2), 80);
                // Byte 24 is the TCP sequence number: 20 bytes of IP header and 4 of ports. It
                // must be that of flow 0, since it tells the hop when the destination answers.
                EXPECT_EQ(get32(upper + 4), get32(flow0[i].bytes.data() + 24));
            } else {
                // 20 bytes of IP header, 8 of ICMP header and 2 of payload.
                ASSERT_EQ(probe.bytes.size(), 30u);
                EXPECT_EQ(internet_checksum(10, upper), 0);
                EXPECT_EQ(get16(upper + 4), get16(probes.back().bytes.data() + 24));
                // Routers that spread load by flow may hash the ICMP checksum, so a checksum that
                // changed with the TTL could send one flow along several paths. As the identifier
                // is fixed too, a sequence that differs between hops has to be offset in the two
                // payload bytes.
                EXPECT_EQ(get16(upper + 2), get16(probes.back().bytes.data() + 22));
            }
        }
    }
}

TEST(FlowProbes, TheMatcherTellsTheFlowOfEachAnswer)
{
    const match_context flows = flow_context();
    match_context plain = flow_context();
    plain.flows = false;
    for (uint16_t flow : {0, 1, 9, 255}) {
        for (const probe_bytes& probe : burst_of(flow)) {
            // Two hops stand for the burst: one near the start of the path and 29, the last.
            if (probe.hop != 3 && probe.hop != 29) continue;
            SCOPED_TRACE(testing::Message() << "flow " << flow << " hop " << probe.hop
                                            << (probe.tcp ? " tcp" : " echo"));
            for (const auto& frame : {time_exceeded(probe), destination_answer(probe)}) {
                const auto answer = match_reply(flows, frame.data(), frame.size(), 0);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->hop, probe.hop);
                EXPECT_EQ(answer->flow, flow);
                EXPECT_EQ(answer->tcp_reply, probe.tcp);
                // Without flows the trace's own probes match as they always did.
                if (flow == 0) {
                    EXPECT_TRUE(match_reply(plain, frame.data(), frame.size(), 0));
                }
            }
        }
    }
}

TEST(FlowProbes, NumbersOutsideTheFlowsAreNotOurs)
{
    const match_context context = flow_context();
    probe_bytes probe = burst_of(3)[4];
    // A source port below ours, or beyond the last flow.
    for (uint16_t port : {39999, 40256}) {
        // 40000 to 40255 are the ports of flows 0 to 255, so 39999 and 40256 lie one outside at
        // either end. The rest of the probe stays valid, which leaves the port as the sole reason
        // to turn the answer down, both quoted and as the port a SYN-ACK goes to.
        put16(probe.bytes.data() + 20, port);
        const auto quoted = time_exceeded(probe);
        EXPECT_FALSE(match_reply(context, quoted.data(), quoted.size(), 0)) << port;
        const auto answered = destination_answer(probe);
        EXPECT_FALSE(match_reply(context, answered.data(), answered.size(), 0)) << port;
    }
    // An echo reply whose identifier names no flow and no hop.
    probe_bytes echo = burst_of(3)[29 + 4];
    // Byte 24 is the echo identifier: 20 bytes of IP header, then type, code and checksum.
    put16(echo.bytes.data() + 24, 50064);
    const auto reply = destination_answer(echo);
    EXPECT_FALSE(match_reply(context, reply.data(), reply.size(), 0));
    // A quote cut short of the ports.
    std::vector<uint8_t> cut = time_exceeded(burst_of(3)[4]);
    // Leaves 48 of 56 bytes: the outer IP header, the ICMP header and the quoted IP header. That
    // header alone still names the hop, but not the flow.
    cut.resize(cut.size() - 8);
    // The total length has to shrink as well, so that the packet is a complete one with a short
    // quote and not a capture cut off early.
    put16(cut.data() + 2, static_cast<uint16_t>(cut.size()));
    EXPECT_FALSE(match_reply(context, cut.data(), cut.size(), 0));
}

// IPv6: probe_burst6 with a flow, answered as a router and the destination
// answer it.
namespace v6 {

using fixture6::bytes;

std::vector<probe_bytes> burst_of(uint16_t flow)
{
    probe_context context = fixture6::probe_context_of(1);
    context.flow = flow;
    probe_burst6 burst(context);
    std::vector<probe_bytes> probes;
    while (burst.next())
        probes.push_back({burst.is_tcp(), burst.hop(),
                          std::vector<uint8_t>(burst.packet(), burst.packet() + burst.length())});
    return probes;
}

// The first 32 bits of an IPv6 header are 4 of version, 8 of traffic class and 20 of flow label.
uint32_t label_of(const probe_bytes& probe) { return get32(probe.bytes.data()) & 0xFFFFFu; }

// The ones' complement sum over the pseudo-header and the upper layer,
// written out here: 0xFFFF when the checksum is right.
uint16_t checksum_sum(const std::vector<uint8_t>& packet)
{
    uint32_t sum = 0;
    // Bytes 8 to 39 are the source and destination addresses, the first part of the pseudo-header.
    for (size_t i = 8; i < 40; i += 2) sum += get16(packet.data() + i);
    // The other parts of the pseudo-header: the upper-layer length and the next header, which is
    // byte 6. This holds as long as no extension header follows the fixed 40 bytes.
    sum += static_cast<uint32_t>(packet.size() - 40) + packet[6];
    // A last odd byte counts as the high half of a word padded with zero.
    for (size_t i = 40; i < packet.size(); i += 2)
        sum += i + 1 < packet.size() ? get16(packet.data() + i) : packet[i] << 8u;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

bytes destination_answer(const probe_bytes& probe)
{
    bytes upper(probe.bytes.begin() + 40, probe.bytes.end());
    if (!probe.tcp) {
        // 129 is the ICMPv6 echo reply; the rest of the request goes back unchanged, as over IPv4.
        upper[0] = 129;
        return fixture6::ipv6(fixture6::next_icmpv6, fixture6::destination, fixture6::local, upper);
    }
    bytes tcp(20);
    put16(tcp.data(), get16(upper.data() + 2));
    put16(tcp.data() + 2, get16(upper.data()));
    put32(tcp.data() + 8, get32(upper.data() + 4) + 1);
    tcp[12] = 0x50;
    tcp[13] = 0x12;
    return fixture6::ipv6(fixture6::next_tcp, fixture6::destination, fixture6::local, tcp);
}

match_context flow_context()
{
    match_context context;
    context.framing = link_framing::raw_ip;
    context.ipv6 = true;
    context.local_address6 = fixture6::local;
    context.destination6 = fixture6::destination;
    context.flows = true;
    return context;
}

}  // namespace v6

TEST(FlowProbes6, LabelsOfFlows)
{
    struct row {
        uint32_t label;
        uint16_t flow;
        uint32_t expected;
    };
    // Flow numbers are added to the base label. 0xFFFFF + 1 is 0x100000, whose low 20 bits are 0,
    // the value that means no label, so 1 is expected instead. In the last row flow 0 keeps a base
    // of 0 as it is.
    const row rows[] = {
        {default_flow_label, 0, 0xD57D2},  // the trace's own label
        {default_flow_label, 1, 0xD57D3},
        {default_flow_label, 255, 0xD58D1},
        {0xFFFFF, 1, 1},  // past the 20 bits, yet never "no label"
        {0xFFFFE, 1, 0xFFFFF},
        {0, 0, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(flow_label_of(r.label, r.flow), r.expected) << r.label << " " << r.flow;
}

TEST(FlowProbes6, AFlowKeepsItsTupleLabelAndChecksumAtEveryTtl)
{
    const std::vector<probe_bytes> flow0 = v6::burst_of(0);
    // Flow 0 is the trace's own burst, byte for byte.
    for (const probe_bytes& probe : flow0)
        EXPECT_EQ(probe.bytes, fixture6::probe(probe.tcp, probe.hop)) << probe.hop;
    for (uint16_t flow : {1, 2, 255}) {
        SCOPED_TRACE(flow);
        const std::vector<probe_bytes> probes = v6::burst_of(flow);
        ASSERT_EQ(probes.size(), flow0.size());
        // Byte 42 is the ICMPv6 checksum, taken from the last probe, an echo, as the value the
        // other echo probes of the flow must share.
        const uint16_t echo_checksum = get16(probes.back().bytes.data() + 42);
        for (size_t i = 0; i < probes.size(); ++i) {
            const probe_bytes& probe = probes[i];
            const uint8_t* upper = probe.bytes.data() + 40;
            EXPECT_EQ(probe.bytes[7], flow0[i].bytes[7]);  // hop limit
            // A plain sum is enough here: the highest label, 0xD57D2 + 255 = 0xD58D1, stays within
            // 20 bits.
            EXPECT_EQ(v6::label_of(probe), default_flow_label + flow);
            EXPECT_EQ(v6::checksum_sum(probe.bytes), 0xFFFF);
            if (probe.tcp) {
                EXPECT_EQ(get16(upper), 40000 + flow);
                EXPECT_EQ(get16(upper + 2), 80);
                // An IPv6 header has no identification field to carry the hop, so the TCP sequence
                // has to do it and must not vary with the flow.
                EXPECT_EQ(get32(upper + 4), get32(flow0[i].bytes.data() + 44));
            } else {
                ASSERT_EQ(probe.bytes.size(), 50u);
                // In an echo probe the identifier names the flow and the sequence the hop. Both
                // come back in a quote and in the echo reply.
                EXPECT_EQ(get16(upper + 4),
                          flow_echo_identifier(default_base_identification, flow));
                EXPECT_EQ(get16(upper + 6), flow_echo_sequence(default_base_sequence, probe.hop));
                EXPECT_EQ(get16(upper + 2), echo_checksum);
            }
        }
    }
}

TEST(FlowProbes6, TheMatcherTellsTheFlowOfEachAnswer)
{
    const match_context flows = v6::flow_context();
    match_context plain = v6::flow_context();
    plain.flows = false;
    for (uint16_t flow : {0, 1, 9, 255}) {
        for (const probe_bytes& probe : v6::burst_of(flow)) {
            if (probe.hop != 3 && probe.hop != 29) continue;
            SCOPED_TRACE(testing::Message() << "flow " << flow << " hop " << probe.hop
                                            << (probe.tcp ? " tcp" : " echo"));
            // IPv6 adds a third frame, an unreachable message from the router, which quotes the
            // probe too and must give the same hop and flow.
            const fixture6::bytes frames[] = {
                fixture6::time_exceeded(probe.bytes),
                fixture6::unreachable(3, probe.bytes, fixture6::router),
                v6::destination_answer(probe)};
            for (const auto& frame : frames) {
                const auto answer = match_reply(flows, frame.data(), frame.size(), 0);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->hop, probe.hop);
                EXPECT_EQ(answer->flow, flow);
                EXPECT_EQ(answer->tcp_reply, probe.tcp);
                if (flow == 0) {
                    EXPECT_TRUE(match_reply(plain, frame.data(), frame.size(), 0));
                }
            }
        }
    }
}

TEST(FlowProbes6, NumbersOutsideTheFlowsAreNotOurs)
{
    const match_context context = v6::flow_context();
    probe_bytes probe = v6::burst_of(3)[4];
    for (uint16_t port : {39999, 40256}) {
        // Byte 40 is the source port, the first field behind the IPv6 header.
        put16(probe.bytes.data() + 40, port);
        const auto quoted = fixture6::time_exceeded(probe.bytes);
        EXPECT_FALSE(match_reply(context, quoted.data(), quoted.size(), 0)) << port;
        const auto answered = v6::destination_answer(probe);
        EXPECT_FALSE(match_reply(context, answered.data(), answered.size(), 0)) << port;
    }
    // Echo identifiers that name no flow and no hop, quoted and echoed back.
    for (uint16_t identifier : {50064, 50000 + 64 + 256}) {
        probe_bytes echo = v6::burst_of(3)[29 + 4];
        // Byte 44 is the identifier. The sequence keeps a valid hop, so the identifier alone must
        // make the matcher refuse both answers.
        put16(echo.bytes.data() + 44, identifier);
        const auto quoted = fixture6::time_exceeded(echo.bytes);
        EXPECT_FALSE(match_reply(context, quoted.data(), quoted.size(), 0)) << identifier;
        const auto reply = v6::destination_answer(echo);
        EXPECT_FALSE(match_reply(context, reply.data(), reply.size(), 0)) << identifier;
    }
    // A flow echo whose sequence names no hop.
    probe_bytes echo = v6::burst_of(3)[29 + 4];
    // The reverse case: the identifier still names flow 3, but the sequence is that of hop 30, one
    // past the last hop of a burst. A known flow is not enough to accept an answer.
    put16(echo.bytes.data() + 46, flow_echo_sequence(default_base_sequence, 30));
    const auto quoted = fixture6::time_exceeded(echo.bytes);
    EXPECT_FALSE(match_reply(context, quoted.data(), quoted.size(), 0));
}

}  // namespace
