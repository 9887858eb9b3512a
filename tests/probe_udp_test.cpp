// The UDP probes of both families: the first probes byte for byte, the
// 5-tuple and checksum one flow keeps at every hop and round, checksums
// checked by tcpdump, and the matcher on a table of answers built from the
// probes (tests/udp_fixtures.h).
#include "udp_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace udp_fixture;

std::string hex(const bytes& b)
{
    std::string text;
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        text += two;
    }
    return text;
}

uint16_t u16(const bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

TEST(udp_probe, first_probes_byte_for_byte)
{
    // IPv4 to 53, hop 1: identification 50000 + 4096 + 1, DF, TTL 1, UDP
    // from 40000, "PFud", hop 1, round index 0, their complement.
    EXPECT_EQ(hex(probe(ipv4_family(), 53, 1)),
              "45000026d35140000111a822c0000202cb0071509c40003500129f56"
              "5046756400010000fffe");
    // IPv6 to 443, hop 1: the trace's flow label, then the QUIC-shaped
    // payload: long header Initial, version 1, 8-byte connection ID, no
    // source ID, no token, 22 bytes of packet number and tag.
    EXPECT_EQ(hex(probe(ipv6_family(), 443, 1)),
              "600d57d20030110120010db800000000000000000000000220010db800010000"
              "00000000000000809c4001bb003052de"
              "c3000000010870617468666e63680000401600000000"
              "00010000fffe000000000000000000000000");
    // IPv6 to 53, hop 29 of round 3 of flow 2: the flow's label and port.
    EXPECT_EQ(hex(probe(ipv6_family(), 53, 29, 3, 2)),
              "600d57d40012111d20010db800000000000000000000000220010db800010000"
              "00000000000000809c420035001241b3"
              "50467564001d0002ffe0");
}

// What routers hash stays put over every hop and round of a flow: the
// addresses, the ports, the length and the UDP checksum. The hop and round
// travel in the identification and the payload.
TEST(udp_probe, one_flow_keeps_its_tuple_and_checksum)
{
    for (const family& f : {ipv4_family(), ipv6_family()}) {
        for (uint16_t port : {uint16_t{53}, quic_port}) {
            for (uint16_t flow : {uint16_t{0}, uint16_t{7}}) {
                SCOPED_TRACE(std::to_string(f.ipv6) + " " + std::to_string(port) + " " +
                             std::to_string(flow));
                const bytes first = probe(f, port, 1, 1, flow);
                const size_t udp = f.ipv6 ? 40 : 20;
                EXPECT_EQ(u16(first, udp), 40000 + flow);
                EXPECT_EQ(u16(first, udp + 2), port);
                EXPECT_EQ(first.size(), udp + 8 + udp_payload_length(port));
                for (int round : {1, 2, 70, 65537}) {
                    for (int hop = first_hop; hop <= last_hop; ++hop) {
                        const bytes p = probe(f, port, hop, round, flow);
                        ASSERT_EQ(p.size(), first.size());
                        EXPECT_EQ(p[f.ipv6 ? 7 : 8], hop);
                        // Addresses and the whole UDP header; the length, and
                        // over IPv6 the flow label and next header as well.
                        const size_t from = f.ipv6 ? 8 : 12;
                        EXPECT_TRUE(std::equal(p.begin() + from, p.begin() + udp + 8,
                                               first.begin() + from));
                        EXPECT_TRUE(
                            std::equal(p.begin(), p.begin() + (f.ipv6 ? 7 : 4), first.begin()));
                        if (!f.ipv6) {
                            EXPECT_EQ(u16(p, 4),
                                      udp_identification(default_base_identification, round, hop));
                        }
                        const auto tag = read_udp_tag(p.data() + udp + 8, p.size() - udp - 8, port);
                        ASSERT_TRUE(tag);
                        EXPECT_EQ(tag->hop, hop);
                        EXPECT_EQ(tag->round_index, static_cast<uint16_t>(round - 1));
                    }
                }
            }
        }
    }
}

std::string tcpdump_of(const std::vector<bytes>& packets)
{
    char dir[] = "/tmp/pf_udp_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "";
    const std::string path = std::string(dir) + "/udp.pcap";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return "";
    // Classic pcap, raw IP (link type 101), IPv4 and IPv6 alike.
    const uint32_t header[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};
    std::fwrite(header, sizeof header, 1, file);
    uint32_t microseconds = 0;
    for (const bytes& p : packets) {
        const auto length = static_cast<uint32_t>(p.size());
        const uint32_t record[4] = {1797330881, microseconds += 8, length, length};
        std::fwrite(record, sizeof record, 1, file);
        std::fwrite(p.data(), p.size(), 1, file);
    }
    std::fclose(file);
    const std::string command = std::string(PF_TCPDUMP) + " -vvv -nn -r " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, got);
        pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return output;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// tcpdump prints "[udp sum ok]" after a good UDP checksum, "bad cksum"
// after a bad IPv4 header checksum.
TEST(udp_probe, checksums_verify_by_tcpdump)
{
    for (const family& f : {ipv4_family(), ipv6_family()}) {
        std::vector<bytes> packets;
        for (uint16_t port : {uint16_t{53}, quic_port, uint16_t{33434}})
            for (int hop : {1, 17, 29})
                packets.push_back(probe(f, port, hop, 5, 3));
        const std::string out = tcpdump_of(packets);
        SCOPED_TRACE(out);
        EXPECT_EQ(count(out, "udp sum ok"), packets.size());
        EXPECT_EQ(count(out, "bad"), 0u);
    }
}

struct answer_case {
    const char* name;
    bytes frame;
    udp_matching udp;
    bool flows;
    // Nothing when the frame must be dropped.
    std::optional<udp_reply_kind> kind;
    int hop = 0;
    int round = 0;
    uint16_t flow = 0;
    int code = 0;
    bool from_destination = false;
};

bytes cut(bytes b, size_t length)
{
    b.resize(length);
    return b;
}

std::vector<answer_case> answer_cases(const family& f)
{
    const int v6 = f.ipv6 ? icmpv6_code_base : 0;
    const size_t ip = f.ipv6 ? 40 : 20;
    const udp_matching to53{53, 1};
    const udp_matching to443{443, 1};
    const bytes p3 = probe(f, 53, 3);
    const bytes q5 = probe(f, 443, 5);
    const uint16_t sport = default_source_port;
    std::vector<answer_case> cases = {
        {"router's time exceeded", time_exceeded(f, p3), to53, false, udp_reply_kind::time_exceeded,
         3, 1},
        {"time exceeded quoting a QUIC-shaped probe", time_exceeded(f, q5), to443, false,
         udp_reply_kind::time_exceeded, 5, 1},
        {"destination's port unreachable", port_unreachable(f, p3), to53, false,
         udp_reply_kind::unreachable, 3, 1, 0, f.ipv6 ? v6 + 4 : 3, true},
        {"router refusing the probe", icmp_error(f, f.ipv6 ? 1 : 3, f.ipv6 ? 1 : 13, f.router, p3),
         to53, false, udp_reply_kind::unreachable, 3, 1, 0, f.ipv6 ? v6 + 1 : 13},
        {"answer sending our payload back",
         udp_from_destination(f, 443, sport, bytes(q5.begin() + ip + 8, q5.end())), to443, false,
         udp_reply_kind::answer, 5, 1, 0, 0, true},
        {"answer of its own (a version negotiation)",
         udp_from_destination(f, 443, sport, {0x80, 0,   0,   0,   0,   0, 8, 'p', 'a', 't',
                                              'h',  'f', 'n', 'c', 'h', 0, 0, 0,   0,   1}),
         to443, false, udp_reply_kind::answer, 0, 0, 0, 0, true},
        {"a flow's answer", udp_from_destination(f, 53, sport + 9, {1, 2, 3}), to53, true,
         udp_reply_kind::answer, 0, 0, 9, 0, true},
        {"a flow's time exceeded", time_exceeded(f, probe(f, 53, 4, 1, 12)), to53, true,
         udp_reply_kind::time_exceeded, 4, 1, 12},
        {"a round still open",
         time_exceeded(f, probe(f, 53, 8, 7)),
         {53, 70},
         false,
         udp_reply_kind::time_exceeded,
         8,
         7},
        {"a round past the identification's period",
         time_exceeded(f, probe(f, 53, 2, 2054)),
         {53, 2060},
         false,
         udp_reply_kind::time_exceeded,
         2,
         2054},
        {"a round no longer open",
         time_exceeded(f, probe(f, 53, 8, 2)),
         {53, 70},
         false,
         std::nullopt},
        {"a round not sent yet", time_exceeded(f, probe(f, 53, 8, 2)), to53, false, std::nullopt},
        {"another flow without flows", time_exceeded(f, probe(f, 53, 4, 1, 12)), to53, false,
         std::nullopt},
        {"quote of a probe to another port", time_exceeded(f, p3), to443, false, std::nullopt},
        {"the destination's own time exceeded",
         icmp_error(f, f.ipv6 ? 3 : 11, 0, f.destination, p3), to53, false, std::nullopt},
        {"quote cut inside its IP header", time_exceeded(f, cut(p3, ip - 1)), to53, false,
         std::nullopt},
        {"datagram from another port", udp_from_destination(f, 54, sport, {}), to53, false,
         std::nullopt},
        {"datagram to another port", udp_from_destination(f, 53, sport + 1, {}), to53, false,
         std::nullopt},
        {"datagram from another host",
         packet(f, 17, f.router, f.local, {0, 53, 0x9c, 0x40, 0, 8, 0, 0}), to53, false,
         std::nullopt},
        {"a TCP probe's quote",
         time_exceeded(f,
                       [&] {
                           bytes tcp = p3;
                           tcp[f.ipv6 ? 6 : 9] = 6;
                           return tcp;
                       }()),
         to53, false, std::nullopt},
        {"no UDP port asked", time_exceeded(f, p3), {0, 1}, false, std::nullopt},
    };
    // IPv4 routers may quote no more than 8 bytes after the header: the
    // identification still names the probe. IPv6 has only the payload.
    const bytes short_quote = cut(p3, ip + 8);
    if (f.ipv6)
        cases.push_back({"quote without the payload", time_exceeded(f, short_quote), to53, false,
                         std::nullopt});
    else
        cases.push_back({"8-byte quote", time_exceeded(f, short_quote), to53, false,
                         udp_reply_kind::time_exceeded, 3, 1});
    return cases;
}

TEST(udp_reply, answers_of_both_families)
{
    for (const family& f : {ipv4_family(), ipv6_family()}) {
        for (const answer_case& c : answer_cases(f)) {
            SCOPED_TRACE(std::string(f.ipv6 ? "IPv6: " : "IPv4: ") + c.name);
            match_context context = match_of(f);
            context.flows = c.flows;
            const bytes frame = ethernet(f, c.frame);
            const auto answer = match_udp_reply(context, c.udp, frame.data(), frame.size());
            ASSERT_EQ(answer.has_value(), c.kind.has_value());
            if (!answer)
                continue;
            EXPECT_EQ(answer->kind, *c.kind);
            EXPECT_EQ(answer->hop, c.hop);
            EXPECT_EQ(answer->round, c.round);
            EXPECT_EQ(answer->flow, c.flow);
            EXPECT_EQ(answer->code, c.code);
            EXPECT_EQ(answer->from_destination, c.from_destination);
            const ip_address source = c.from_destination ? f.destination : f.router;
            EXPECT_EQ(answer->address, source);
            EXPECT_EQ(answer->reply_ttl, 61);
            // The other family's matcher takes none of it, and a frame cut
            // anywhere is read no further than it goes.
            match_context other = match_of(f.ipv6 ? ipv4_family() : ipv6_family());
            EXPECT_FALSE(match_udp_reply(other, c.udp, frame.data(), frame.size()));
            for (size_t length = 0; length < frame.size(); ++length) {
                const bytes part(frame.begin(), frame.begin() + length);
                match_udp_reply(context, c.udp, part.data(), part.size());
            }
        }
    }
}

// Probes from other programs do not pass for ours; the same frames as
// answers are not answers.
TEST(udp_reply, own_probes_seen_leaving)
{
    for (const family& f : {ipv4_family(), ipv6_family()}) {
        SCOPED_TRACE(f.ipv6 ? "IPv6" : "IPv4");
        match_context context = match_of(f);
        context.flows = true;
        const bytes ours = ethernet(f, probe(f, 443, 6, 4, 2));
        const auto sent = match_sent_udp_probe(context, {443, 5}, ours.data(), ours.size());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->hop, 6);
        EXPECT_EQ(sent->round, 4);
        EXPECT_EQ(sent->flow, 2);
        EXPECT_FALSE(match_udp_reply(context, {443, 5}, ours.data(), ours.size()));
        EXPECT_FALSE(match_sent_udp_probe(context, {53, 5}, ours.data(), ours.size()));
        bytes elsewhere = probe(f, 443, 6, 4, 2);
        elsewhere[f.ipv6 ? 39 : 19] ^= 1;  // another destination
        elsewhere = ethernet(f, elsewhere);
        EXPECT_FALSE(match_sent_udp_probe(context, {443, 5}, elsewhere.data(), elsewhere.size()));
    }
}

// None of the other kinds' matching changes: a UDP answer is nothing to it.
TEST(udp_reply, other_kinds_matcher_ignores_udp)
{
    for (const family& f : {ipv4_family(), ipv6_family()}) {
        const int64_t send_times[hop_capacity] = {};
        match_context context = match_of(f);
        context.send_times = send_times;
        for (const answer_case& c : answer_cases(f)) {
            const bytes frame = ethernet(f, c.frame);
            EXPECT_FALSE(match_reply(context, frame.data(), frame.size(), 0)) << c.name;
        }
    }
}

}  // namespace
