// Our own probes seen leaving: every probe of a burst, as the capture shows
// it on an Ethernet or a tunnel link, is told by kind, hop and round, and
// nothing else is taken for one (the kernel's reset to a SYN-ACK, another
// destination's traffic, a cut-off frame).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "probe.h"
#include "probe6.h"
#include "reply.h"

namespace {

using bytes = std::vector<uint8_t>;

const ip_address source4 = ip_address::ipv4(inet_addr("10.0.0.1"));
const ip_address destination4 = ip_address::ipv4(inet_addr("10.0.5.2"));

ip_address address6(const char* text) { return *parse_address(text); }

struct trace_case {
    const char* name;
    bool ipv6;
    link_framing framing;
    int round;  // 0: a one-shot burst
};

struct sent {
    bytes frame;
    bool tcp;
    int hop;
};

// The frame of a probe as the capture of a link of `framing` shows it.
bytes framed(const uint8_t* packet, size_t length, bool ipv6, link_framing framing)
{
    bytes frame;
    if (framing == link_framing::ethernet) {
        frame.assign(12, 0x02);
        frame.push_back(ipv6 ? 0x86 : 0x08);
        frame.push_back(ipv6 ? 0xDD : 0x00);
    }
    frame.insert(frame.end(), packet, packet + length);
    return frame;
}

probe_context probes_of(const trace_case& c)
{
    probe_context context;
    context.source = source4.ipv4_value();
    context.destination = destination4.ipv4_value();
    context.ipv6 = c.ipv6;
    context.source6 = address6("2001:db8:0:1::1");
    context.destination6 = address6("2001:db8:0:5::2");
    context.round = c.round > 0 ? c.round : 1;
    return context;
}

template <class burst_type>
std::vector<sent> frames_of(burst_type burst, const trace_case& c)
{
    std::vector<sent> frames;
    while (burst.next())
        frames.push_back({framed(burst.packet(), burst.length(), c.ipv6, c.framing), burst.is_tcp(),
                          burst.hop()});
    return frames;
}

std::vector<sent> burst_frames(const trace_case& c)
{
    const probe_context context = probes_of(c);
    return c.ipv6 ? frames_of(probe_burst6(context), c) : frames_of(probe_burst(context), c);
}

struct matcher {
    match_context context;
    std::vector<round_probes> rounds = std::vector<round_probes>(round_window);

    explicit matcher(const trace_case& c)
    {
        const probe_context probes = probes_of(c);
        context.local_address = probes.source;
        context.destination = probes.destination;
        context.ipv6 = c.ipv6;
        context.local_address6 = probes.source6;
        context.destination6 = probes.destination6;
        context.framing = c.framing;
        if (c.round > 0) {
            rounds[c.round % round_window].round = c.round;
            context.rounds = rounds.data();
        }
    }
};

const trace_case cases[] = {
    {"ipv4 ethernet", false, link_framing::ethernet, 0},
    {"ipv4 tunnel", false, link_framing::raw_ip, 0},
    {"ipv4 ethernet round 70", false, link_framing::ethernet, 70},
    {"ipv6 ethernet", true, link_framing::ethernet, 0},
    {"ipv6 tunnel round 3", true, link_framing::raw_ip, 3},
};

TEST(sent_probe, every_probe_of_a_burst_is_told_by_kind_hop_and_round)
{
    for (const trace_case& c : cases) {
        SCOPED_TRACE(c.name);
        const matcher m(c);
        const std::vector<sent> frames = burst_frames(c);
        ASSERT_EQ(frames.size(), 58u);
        for (const sent& probe : frames) {
            const auto got = match_sent_probe(m.context, probe.frame.data(), probe.frame.size());
            ASSERT_TRUE(got.has_value()) << "hop " << probe.hop;
            EXPECT_EQ(got->tcp, probe.tcp);
            EXPECT_EQ(got->hop, probe.hop);
            EXPECT_EQ(got->round, c.round > 0 ? c.round : 1);
        }
    }
}

// Offset of the TCP flags in a framed TCP probe, and of the destination
// address's last byte.
size_t tcp_flags_at(const trace_case& c)
{
    return link_header_length(c.framing) + (c.ipv6 ? 40 : 20) + 13;
}
size_t destination_last_byte(const trace_case& c)
{
    return link_header_length(c.framing) + (c.ipv6 ? 39 : 19);
}

TEST(sent_probe, other_frames_are_not_taken_for_probes)
{
    for (const trace_case& c : cases) {
        SCOPED_TRACE(c.name);
        const matcher m(c);
        const std::vector<sent> frames = burst_frames(c);
        const sent& syn = frames[4];
        const sent& echo = frames[40];
        ASSERT_TRUE(syn.tcp);
        ASSERT_FALSE(echo.tcp);
        struct edit {
            const char* what;
            bytes frame;
        };
        std::vector<edit> edits;
        for (uint8_t flags : {0x14, 0x12, 0x04, 0x10, 0x03}) {  // RST-ACK, SYN-ACK, RST, ACK, SYN-FIN
            bytes frame = syn.frame;
            frame[tcp_flags_at(c)] = flags;
            edits.push_back({"flags", frame});
        }
        for (const sent* probe : {&syn, &echo}) {
            bytes elsewhere = probe->frame;
            elsewhere[destination_last_byte(c)] ^= 1;
            edits.push_back({"another destination", elsewhere});
            for (size_t length = 0; length < probe->frame.size(); ++length) {
                // Bytes past the fields read may be cut: the TCP flags; the
                // echo type, the IPv6 identifier, the sequence of a round.
                const size_t ip_end = link_header_length(c.framing) + (c.ipv6 ? 40 : 20);
                const size_t echo_read = c.round > 0 ? 8 : c.ipv6 ? 6 : 1;
                const size_t needed = probe->tcp ? tcp_flags_at(c) + 1 : ip_end + echo_read;
                if (length < needed) edits.push_back({"cut", bytes(probe->frame.begin(),
                                                                   probe->frame.begin() + length)});
            }
        }
        for (const edit& e : edits) {
            SCOPED_TRACE(e.what);
            SCOPED_TRACE(e.frame.size());
            EXPECT_FALSE(match_sent_probe(m.context, e.frame.data(), e.frame.size()).has_value());
        }
        // A round that is not open names no probe.
        if (c.round > 0) {
            matcher closed(c);
            closed.rounds[c.round % round_window].round = 0;
            EXPECT_FALSE(match_sent_probe(closed.context, syn.frame.data(), syn.frame.size()));
        }
    }
}

}  // namespace
