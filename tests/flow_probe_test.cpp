// Flows on the wire: a flow keeps its 5-tuple (and an echo flow its ICMP
// checksum) at every TTL, and the matcher tells the flow from what an
// answer brings back of its probe. Answers are built around the probes
// themselves, as a router quotes them and as the destination answers them.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "packet_bytes.h"
#include "probe.h"
#include "reply.h"

namespace {

uint16_t get16(const uint8_t* at) { return bytes_view(at, 2).u16(0); }
uint32_t get32(const uint8_t* at) { return bytes_view(at, 4).u32(0); }

const uint32_t local = inet_addr("192.0.2.2");
const uint32_t destination = inet_addr("203.0.113.80");
const uint32_t router = inet_addr("198.51.100.7");

struct probe_bytes {
    bool tcp;
    int hop;
    std::vector<uint8_t> bytes;
};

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
        icmp[0] = 0;
        return ipv4_packet(destination, 1, icmp);
    }
    std::vector<uint8_t> tcp(20);
    put16(tcp.data(), get16(upper + 2));
    put16(tcp.data() + 2, get16(upper));
    put32(tcp.data() + 8, get32(upper + 4) + 1);
    tcp[12] = 0x50;
    tcp[13] = 0x12;
    return ipv4_packet(destination, 6, tcp);
}

match_context flow_context()
{
    match_context context;
    context.framing = link_framing::raw_ip;
    context.local_address = local;
    context.destination = destination;
    context.flows = true;
    return context;
}

TEST(FlowProbes, AFlowKeepsItsTupleAndChecksumAtEveryTtl)
{
    const std::vector<probe_bytes> flow0 = burst_of(0);
    for (uint16_t flow : {1, 2, 255}) {
        SCOPED_TRACE(flow);
        const std::vector<probe_bytes> probes = burst_of(flow);
        ASSERT_EQ(probes.size(), flow0.size());
        for (size_t i = 0; i < probes.size(); ++i) {
            const probe_bytes& probe = probes[i];
            const uint8_t* upper = probe.bytes.data() + 20;
            // The hop stays where it was: TTL and identification.
            EXPECT_EQ(probe.bytes[8], flow0[i].bytes[8]);
            EXPECT_EQ(get16(probe.bytes.data() + 4), get16(flow0[i].bytes.data() + 4));
            EXPECT_EQ(internet_checksum(20, probe.bytes.data()), 0);
            if (probe.tcp) {
                EXPECT_EQ(get16(upper), 40000 + flow);
                EXPECT_EQ(get16(upper + 2), 80);
                EXPECT_EQ(get32(upper + 4), get32(flow0[i].bytes.data() + 24));
            } else {
                ASSERT_EQ(probe.bytes.size(), 30u);
                EXPECT_EQ(internet_checksum(10, upper), 0);
                EXPECT_EQ(get16(upper + 4), get16(probes.back().bytes.data() + 24));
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
        put16(probe.bytes.data() + 20, port);
        const auto quoted = time_exceeded(probe);
        EXPECT_FALSE(match_reply(context, quoted.data(), quoted.size(), 0)) << port;
        const auto answered = destination_answer(probe);
        EXPECT_FALSE(match_reply(context, answered.data(), answered.size(), 0)) << port;
    }
    // An echo reply whose identifier names no flow and no hop.
    probe_bytes echo = burst_of(3)[29 + 4];
    put16(echo.bytes.data() + 24, 50064);
    const auto reply = destination_answer(echo);
    EXPECT_FALSE(match_reply(context, reply.data(), reply.size(), 0));
    // A quote cut short of the ports.
    std::vector<uint8_t> cut = time_exceeded(burst_of(3)[4]);
    cut.resize(cut.size() - 8);
    put16(cut.data() + 2, static_cast<uint16_t>(cut.size()));
    EXPECT_FALSE(match_reply(context, cut.data(), cut.size(), 0));
}

}  // namespace
