// The IPv6 reply matcher on answers built from the probes themselves
// (reply6_fixtures.h): each kind it accepts, the frames it must drop,
// extension headers in the answer and in the quote, every truncation, the
// tunnels' framings and a trace of several rounds.
#include "reply.h"
#include "allocation_count.h"
#include "probe_sized.h"
#include "reply6_fixtures.h"
#include "reply_cases.h"
#include "unreachable_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace fixture6;
using reply_cases::framing_name;
using reply_cases::reframed;

// Times are in microseconds. An answer 1234 us after sending must give rtt_ms 1.234, which the log
// lines of the table show as "1.23".
constexpr int64_t sent_us = 1000000;
constexpr int64_t answered_us = sent_us + 1234;

// One send time per hop, all equal, so the expected round trip does not depend on which hop a case
// names. The contexts keep a bare pointer into this vector, so it has to outlive them and must not
// be resized.
const std::vector<int64_t> send_times(hop_capacity, sent_us);

// What the trace has already heard when the frame arrives. The values exclude one another, so a
// case tests the effect of a single earlier answer.
enum class state { fresh, tcp_answered, echo_answered, tcp_unreachable_seen, icmp_unreachable_seen };

// Builds the matcher's view of a single-round trace, raising at most the one flag that the state
// names. The link framing defaults to Ethernet because several tests below pass the output of
// ethernet() straight to the matcher. The test of several rounds starts from this context and adds
// its own round table.
match_context context_for(state s, link_framing framing = link_framing::ethernet)
{
    match_context context;
    context.ipv6 = true;
    context.framing = framing;
    context.local_address6 = local;
    context.destination6 = destination;
    context.send_times = send_times.data();
    context.destination_reached = s == state::tcp_answered;
    context.echo_reached = s == state::echo_answered;
    context.tcp_unreachable_seen = s == state::tcp_unreachable_seen;
    context.icmp_unreachable_seen = s == state::icmp_unreachable_seen;
    return context;
}

// The reply a case should produce. The code stays 0 except for unreachables, which carry
// icmpv6_code_base plus the ICMPv6 code: port unreachable, code 4, is icmpv6_code_base + 4.
struct expected {
    reply_kind kind;
    int hop;
    const char* address;
    const char* log;
    int code = 0;
};

// One row of the table: a packet, the trace's state when it arrives and the reply wanted. An empty
// answer means that the matcher must drop the packet.
struct matcher_case {
    const char* name;
    bytes packet;  // the IPv6 packet; the cases put it behind each link's header
    state trace;
    std::optional<expected> answer;
};

const ip_address elsewhere = address6("2001:db8::9");
const auto dropped = std::nullopt;
constexpr auto fresh = state::fresh;

// Takes the packet by value, so the shared probes in the table stay intact. Offsets count from the
// IPv6 header: 6 is the next header, 7 the hop limit, 23 and 39 the last bytes of the source and
// destination addresses, 40 the first byte after the fixed header. The offset is not checked and
// must lie inside the packet.
bytes with_byte(bytes packet, size_t at, uint8_t value)
{
    packet[at] = value;
    return packet;
}

// Builds the table afresh on each call. The packets come from the fixtures, and most of the
// dropped ones are an accepted packet with one thing changed, so that a failure points at the
// check concerned.
std::vector<matcher_case> matcher_cases()
{
    // Probes of different kinds and hops, so that a reply credited to the wrong kind or hop cannot
    // pass.
    const bytes tcp3 = probe(true, 3);
    const bytes echo5 = probe(false, 5);
    const auto options = {next_hop_by_hop, next_destination_options};
    // A quote with 56 bytes of extension headers before the echo header: 16 each for the
    // hop-by-hop, routing and destination options headers, and 8 for the fragment header. The
    // fragment offset stays 0, since a later fragment would not contain the echo header.
    const auto quoted_chain = {next_hop_by_hop, next_routing, next_fragment,
                               next_destination_options};
    // Several rows sit just past a limit. Byte 47 is the low byte of a TCP sequence number: 0xd1
    // is the base minus 1 and 0xf0 the base plus 30, so only offsets 0 to 29 can name a hop. Bytes
    // 44 and 45 hold the echo identifier, where 49999 (0xc34f) and 50030 fall on either side of
    // the accepted range. Eight extension headers are accepted and nine are not. A fragment offset
    // of 185 means 1480 bytes, so that quote does not start at the TCP header.
    return {
        // Answers.
        {"time exceeded quoting the TCP probe of hop 3", time_exceeded(tcp3), fresh,
         expected{reply_kind::tcp_time_exceeded, 3, "2001:db8:ff::3",
                  "TCP Reply TTL : 3 , IP : 2001:db8:ff::3 , Time : 1.23"}},
        {"time exceeded quoting the echo probe of hop 5", time_exceeded(echo5), fresh,
         expected{reply_kind::icmp_time_exceeded, 5, "2001:db8:ff::3",
                  "ICMP Reply TTL : 5 , IP : 2001:db8:ff::3 , Time : 1.23"}},
        {"time exceeded quoting only the first 8 bytes after the header",
         time_exceeded(bytes(tcp3.begin(), tcp3.begin() + 48)), fresh,
         expected{reply_kind::tcp_time_exceeded, 3, "2001:db8:ff::3",
                  "TCP Reply TTL : 3 , IP : 2001:db8:ff::3 , Time : 1.23"}},
        {"port unreachable from the destination, TCP probe of hop 7",
         unreachable(4, probe(true, 7), destination), fresh,
         expected{reply_kind::tcp_unreachable, 7, "2001:db8:1::80",
                  "TCP Reply TTL : 7 , IP : 2001:db8:1::80 , Time : 1.23 , port unreachable",
                  icmpv6_code_base + 4}},
        {"no route from a router, echo probe of hop 4", unreachable(0, probe(false, 4), router),
         fresh,
         expected{reply_kind::icmp_unreachable, 4, "2001:db8:ff::3",
                  "ICMP Reply TTL : 4 , IP : 2001:db8:ff::3 , Time : 1.23 , "
                  "no route to destination",
                  icmpv6_code_base}},
        {"unknown unreachable code 200", unreachable(200, tcp3, router), fresh,
         expected{reply_kind::tcp_unreachable, 3, "2001:db8:ff::3",
                  "TCP Reply TTL : 3 , IP : 2001:db8:ff::3 , Time : 1.23 , "
                  "unreachable, code 200",
                  icmpv6_code_base + 200}},
        {"echo reply of hop 9", echo_reply(9), fresh,
         expected{reply_kind::echo_reply, 9, "2001:db8:1::80",
                  "ICMP Reply TTL : 9 , IP : 2001:db8:1::80"}},
        {"SYN-ACK to the TCP probe of hop 8", tcp_answer(8, 0x12), fresh,
         expected{reply_kind::tcp_answer, 8, "2001:db8:1::80",
                  "TCP Reply TTL : 8 with ack 2001:db8:1::80"}},
        {"RST-ACK to the TCP probe of hop 29", tcp_answer(29, 0x14), state::echo_answered,
         expected{reply_kind::tcp_answer, 29, "2001:db8:1::80",
                  "TCP Reply TTL : 29 with ack 2001:db8:1::80"}},

        // Extension headers.
        {"options headers before the ICMPv6 header", with_extensions(time_exceeded(tcp3), options),
         fresh,
         expected{reply_kind::tcp_time_exceeded, 3, "2001:db8:ff::3",
                  "TCP Reply TTL : 3 , IP : 2001:db8:ff::3 , Time : 1.23"}},
        {"four extension headers in the quote",
         time_exceeded(with_extensions(echo5, quoted_chain)), fresh,
         expected{reply_kind::icmp_time_exceeded, 5, "2001:db8:ff::3",
                  "ICMP Reply TTL : 5 , IP : 2001:db8:ff::3 , Time : 1.23"}},
        {"a first fragment", with_extensions(tcp_answer(8, 0x12), {next_fragment}), fresh,
         expected{reply_kind::tcp_answer, 8, "2001:db8:1::80",
                  "TCP Reply TTL : 8 with ack 2001:db8:1::80"}},
        {"eight extension headers",
         with_extensions(echo_reply(9), {0, 60, 60, 60, 60, 60, 60, 60}), fresh,
         expected{reply_kind::echo_reply, 9, "2001:db8:1::80",
                  "ICMP Reply TTL : 9 , IP : 2001:db8:1::80"}},
        {"nine extension headers", with_extensions(echo_reply(9), {0, 60, 60, 60, 60, 60, 60, 60, 60}),
         fresh, dropped},
        {"a later fragment", with_extensions(tcp_answer(8, 0x12), {next_fragment}, 1), fresh,
         dropped},
        {"a later fragment in the quote",
         time_exceeded(with_extensions(tcp3, {next_fragment}, 185)), fresh, dropped},
        {"no next header", with_byte(with_extensions(echo_reply(9), {60}), 40, next_none), fresh,
         dropped},
        {"an unknown extension header", with_byte(with_extensions(echo_reply(9), {60}), 40, 140),
         fresh, dropped},

        // Errors that do not answer this trace.
        {"time exceeded code 1 (reassembly)", icmpv6_error(3, 1, router, tcp3), fresh, dropped},
        {"time exceeded from the destination", time_exceeded(tcp3, destination), fresh, dropped},
        {"time exceeded addressed to another address",
         with_byte(time_exceeded(tcp3), 39, 9), fresh, dropped},
        {"quote from another source", time_exceeded(with_byte(tcp3, 23, 9)), fresh, dropped},
        {"quote to another destination", time_exceeded(with_byte(tcp3, 39, 9)), fresh, dropped},
        {"quote with sequence base - 1", time_exceeded(with_byte(tcp3, 47, 0xd1)), fresh,
         dropped},
        {"quote with sequence base + 30", time_exceeded(with_byte(tcp3, 47, 0xf0)), fresh,
         dropped},
        {"quote with identifier 49999",
         time_exceeded(with_byte(with_byte(echo5, 44, 0xc3), 45, 0x4f)), fresh, dropped},
        {"quote of an echo reply", time_exceeded(with_byte(echo5, 40, 129)), fresh, dropped},
        {"quote of a UDP datagram", time_exceeded(with_byte(tcp3, 6, 17)), fresh, dropped},
        {"quote that is not IPv6", time_exceeded(with_byte(tcp3, 0, 0x45)), fresh, dropped},
        {"second TCP unreachable", unreachable(4, tcp3, destination), state::tcp_unreachable_seen,
         dropped},
        {"second echo unreachable", unreachable(4, echo5, destination),
         state::icmp_unreachable_seen, dropped},

        // Destination answers that are not ours.
        {"second TCP answer", tcp_answer(8, 0x12), state::tcp_answered, dropped},
        {"second echo reply", echo_reply(9), state::echo_answered, dropped},
        {"SYN-ACK from another address", with_byte(tcp_answer(8, 0x12), 23, 9), fresh, dropped},
        {"a bare SYN", tcp_answer(8, 0x02), fresh, dropped},
        {"echo reply from a router", with_byte(echo_reply(9), 23, 9), fresh, dropped},
        {"echo reply to another address", with_byte(echo_reply(9), 39, 9), fresh, dropped},
        {"echo reply with identifier 50030",
         with_byte(echo_reply(9), 45, static_cast<uint8_t>(50030 & 0xFF)), fresh, dropped},
        {"an IPv4 version nibble", with_byte(echo_reply(9), 0, 0x40), fresh, dropped},
    };
}

// Compares one result with its table row. The ASSERT leaves only this function, so a missing reply
// fails its own case and the caller's loop goes on with the next.
void expect_answer(const std::optional<reply>& got, const std::optional<expected>& want)
{
    if (!want) {
        EXPECT_FALSE(got.has_value());
        return;
    }
    // Has to come before the checks below, which dereference the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, want->kind);
    EXPECT_EQ(got->hop, want->hop);
    EXPECT_EQ(address_text(got->address), want->address);
    EXPECT_TRUE(got->address.v6);
    // Checked for echo replies and TCP answers too, whose log lines show no time.
    EXPECT_EQ(got->rtt_ms, 1.234);
    EXPECT_EQ(got->code, want->code);
    // The context has no round table here, so an answer belongs to round 1.
    EXPECT_EQ(got->round, 1);
    EXPECT_EQ(reply_log_text(*got), want->log);
}

// The table on every link: behind Ethernet, a cooked header and none.
TEST(reply6_matcher, frames_on_every_link)
{
    // The cases hold bare IPv6 packets. Each is first put behind an Ethernet header, the form
    // reframed() starts from, and the context is told the same framing, since the two must agree
    // for the matcher to find the IPv6 header.
    for (const link_framing framing : reply_cases::framings) {
        for (const matcher_case& c : matcher_cases()) {
            SCOPED_TRACE(std::string(c.name) + " on " + framing_name(framing));
            const bytes frame = reframed(ethernet(c.packet), framing);
            expect_answer(match_reply(context_for(c.trace, framing), frame.data(), frame.size(),
                                      answered_us),
                          c.answer);
        }
    }
}

// A link header that names another protocol, or an IPv4 trace's context.
TEST(reply6_matcher, frames_of_another_protocol)
{
    // The packet inside is an echo reply that the table accepts, so only the link header's
    // protocol can cause the drop.
    const bytes ipv4_ethertype = ethernet(echo_reply(9), 0x0800);
    bytes cooked = reframed(ethernet(echo_reply(9)), link_framing::linux_cooked);
    // Clears the low byte of the cooked header's protocol field, turning 0x86DD into 0x8600.
    cooked[15] = 0x00;
    match_context ipv4_trace = context_for(fresh);
    // The addresses and send times stay valid for IPv6, so the good frame must be refused on this
    // flag alone.
    ipv4_trace.ipv6 = false;
    const bytes good = ethernet(echo_reply(9));
    EXPECT_FALSE(match_reply(context_for(fresh), ipv4_ethertype.data(), ipv4_ethertype.size(),
                             answered_us));
    EXPECT_FALSE(match_reply(context_for(fresh, link_framing::linux_cooked), cooked.data(),
                             cooked.size(), answered_us));
    EXPECT_FALSE(match_reply(ipv4_trace, good.data(), good.size(), answered_us));
    // A null frame with a non-zero length must be refused before any byte is read.
    EXPECT_FALSE(match_reply(context_for(fresh), nullptr, 100, answered_us));
}

// Each answer cut at every length, in a heap block of exactly that size so
// that a sanitizer build sees any overread: accepted from the first length
// that holds every field the matcher reads.
TEST(reply6_matcher, every_truncation_of_an_answer)
{
    // The sums add up the headers in front and the last field needed. A TCP quote takes 8 bytes,
    // through the sequence number: 40 + 8 + 40 + 8 = 96. An echo quote takes 6, through the
    // identifier, and a SYN-ACK 14, through the flags byte. In the third row the 16 after the
    // first 40 is the outer options header; the later 16 and 8 are the quote's hop-by-hop and
    // fragment headers.
    const struct {
        const char* name;
        bytes packet;
        size_t needed;  // after the link header
    } answers[] = {
        {"TCP quote", time_exceeded(probe(true, 3)), 40 + 8 + 40 + 8},
        {"echo quote", time_exceeded(probe(false, 5)), 40 + 8 + 40 + 6},
        {"quote behind extension headers",
         with_extensions(unreachable(4, with_extensions(probe(true, 3), {0, 44}), destination),
                         {60}),
         40 + 16 + 8 + 40 + 16 + 8 + 8},
        {"SYN-ACK", tcp_answer(8, 0x12), 40 + 14},
        {"echo reply", echo_reply(9), 40 + 6},
    };
    for (const link_framing framing : reply_cases::framings) {
        const match_context context = context_for(fresh, framing);
        for (const auto& a : answers) {
            const bytes frame = reframed(ethernet(a.packet), framing);
            const size_t needed = a.needed + link_header_length(framing);
            // Runs from an empty frame up to and including the whole one. On Ethernet the SYN-ACK
            // must be refused up to 67 bytes and accepted from 68, which is 14 + 54.
            for (size_t length = 0; length <= frame.size(); ++length) {
                SCOPED_TRACE(std::string(a.name) + " cut at " + std::to_string(length) + " on " +
                             framing_name(framing));
                std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
                std::memcpy(cut.get(), frame.data(), length);
                // Tests both directions: nothing too short is accepted and nothing long enough is
                // refused. The IPv6 header keeps its full payload length after the cut, so a frame
                // that claims more than it holds must still match once the needed bytes are there.
                EXPECT_EQ(match_reply(context, cut.get(), length, answered_us).has_value(),
                          length >= needed);
            }
        }
    }
}

// Runs the whole table at every length, so that the early exits for short frames are counted as
// well as full matches.
TEST(reply6_matcher, allocates_nothing)
{
    long during = 0;
    for (const matcher_case& c : matcher_cases()) {
        const bytes frame = ethernet(c.packet);
        const match_context context = context_for(c.trace);
        // Read after the frame and the context are built, so that their own allocations stay out
        // of the count. For the same reason the loop shortens the length passed in and does not
        // copy the frame, and the check waits until the end.
        const long before = allocation_count::allocations.load();
        for (size_t length = 0; length <= frame.size(); ++length)
            (void)match_reply(context, frame.data(), length, answered_us);
        during += allocation_count::allocations.load() - before;
    }
    EXPECT_EQ(during, 0);
}

// Several rounds: answers count for the open round their sequence numbers
// name, with that round's send times and first answers.
TEST(reply6_matcher, rounds)
{
    // Indexed by round modulo round_window. Only rounds 2 and 3 are entered, which leaves rounds 1
    // and 4 of the cases without an entry of their own.
    static round_probes rounds[round_window];
    for (int round : {2, 3}) {
        round_probes& entry = rounds[round % round_window];
        entry.round = round;
        for (int hop = 0; hop < hop_capacity; ++hop) {
            // Differs by round, and from the context's own send_times: 1002000 us for round 2 and
            // 1003000 us for round 3. A round trip measured from the wrong table therefore shows.
            entry.tcp_send_times[hop] = sent_us + 1000 * round;
            entry.echo_send_times[hop] = sent_us + 1000 * round;
        }
    }
    // Set for round 3 only. Its SYN-ACK must be dropped while the same answer in round 2 counts,
    // and an echo quote of round 3 is still accepted. The direct index equals 3 % round_window
    // only while round_window is greater than 3.
    rounds[3].destination_reached = true;
    match_context context = context_for(fresh);
    context.rounds = rounds;
    const struct {
        const char* name;
        bytes packet;
        std::optional<int> round;
    } cases[] = {
        {"TCP quote of round 2", time_exceeded(probe(true, 4, 2)), 2},
        {"echo quote of round 3", time_exceeded(probe(false, 4, 3)), 3},
        {"echo reply of round 2", echo_reply(6, 2), 2},
        {"SYN-ACK of round 2", tcp_answer(6, 0x12, 2), 2},
        {"SYN-ACK of round 3, already answered", tcp_answer(6, 0x12, 3), std::nullopt},
        {"TCP quote of round 1, closed", time_exceeded(probe(true, 4, 1)), std::nullopt},
        {"echo reply of round 4, not open", echo_reply(6, 4), std::nullopt},
    };
    // All the frames arrive at the same moment, 5000 us after sent_us, so the round trip alone
    // tells which round's send time was used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes frame = ethernet(c.packet);
        const auto got = match_reply(context, frame.data(), frame.size(), sent_us + 5000);
        ASSERT_EQ(got.has_value(), c.round.has_value());
        if (!got) continue;
        EXPECT_EQ(got->round, *c.round);
        // Round 2 left 2 ms after sent_us and its answer came at 5 ms, which gives 3.0; round 3
        // gives 2.0.
        EXPECT_EQ(got->rtt_ms, 5.0 - *c.round);
    }
}

// Every answer keeps the hop limit it arrived with, not the quoted probe's.
TEST(reply6_matcher, arrival_hop_limit)
{
    // One answer of each form: time exceeded, unreachable, echo reply and TCP answer. The first
    // two also carry the hop limit of the quoted probe, which must not be the one reported.
    const bytes answers[] = {time_exceeded(probe(true, 3)), unreachable(4, probe(false, 5), router),
                             echo_reply(6), tcp_answer(6, 0x12)};
    for (const bytes& answer : answers) {
        // Replaces the 64 that ipv6() writes, so that a match on 59 can only come from the outer
        // header.
        const bytes frame = ethernet(with_byte(answer, 7, 59));
        const auto got = match_reply(context_for(fresh), frame.data(), frame.size(), answered_us);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->reply_ttl, 59);
    }
}

// A packet too big names the MTU in bytes 4-7 and counts as the probe's
// unreachable; one cut short of its MTU field is not taken.
TEST(reply6_matcher, packet_too_big)
{
    // An MTU of 0 is still taken as an answer and passed on as 0.
    const struct {
        uint32_t mtu;
        int expected;
    } cases[] = {{1400, 1400}, {1280, 1280}, {0, 0}};
    // The quote of a 1500-byte probe, cut where a router cuts it.
    const bytes sized = sized_tcp_probe(probe_context_of(1), 3, 1500);
    // The quote holds 200 bytes, yet an MTU of 1400 must be accepted. The size to compare with is
    // thus the one given in the quoted IPv6 header, not the number of bytes quoted.
    const bytes quoted(sized.begin(), sized.begin() + 200);
    for (const auto& c : cases) {
        bytes packet = icmpv6_error(2, 0, router, quoted);
        // Writes the MTU with its high byte first, at 40 + 4 in the packet: 1400 becomes 0, 0,
        // 0x05, 0x78.
        for (int i = 0; i < 4; ++i) packet[44 + i] = static_cast<uint8_t>(c.mtu >> (24 - 8 * i));
        const bytes frame = ethernet(packet);
        const auto got = match_reply(context_for(fresh), frame.data(), frame.size(), answered_us);
        ASSERT_TRUE(got.has_value()) << c.mtu;
        // The kind follows the quoted probe, here TCP; the code below sets the message apart from
        // the other unreachables.
        EXPECT_EQ(got->kind, reply_kind::tcp_unreachable);
        EXPECT_EQ(got->hop, 3);
        EXPECT_EQ(got->code, icmpv6_packet_too_big_code);
        EXPECT_EQ(got->next_hop_mtu, c.expected);
        EXPECT_EQ(unreachable_words(got->code), "packet too big");
    }
    // An MTU no smaller than the packet it was said of is no such message:
    // the bare probes of a trace, or a size past the quoted one.
    for (const bytes& refused : {probe(true, 3), quoted}) {
        // For the sized probe, 1500 is exactly its own length, so this pins the limit: an equal
        // MTU is refused, and only a smaller one counts.
        bytes packet = icmpv6_error(2, 0, router, refused);
        // The two high bytes of the field are already zero, as icmpv6_error() leaves them.
        packet[46] = 1500 >> 8;
        packet[47] = 1500 & 0xFF;
        const bytes frame = ethernet(packet);
        EXPECT_FALSE(match_reply(context_for(fresh), frame.data(), frame.size(), answered_us));
    }
    // Has no quote at all. The cuts run from 54 bytes, where the ICMPv6 header has not begun, to
    // 62, where it is complete with nothing after it; with no probe to name a hop, none may match.
    const bytes whole = ethernet(icmpv6_error(2, 0, router, {}));
    for (size_t cut = 14 + 40; cut <= whole.size(); ++cut)
        EXPECT_FALSE(match_reply(context_for(fresh), whole.data(), cut, answered_us).has_value());
}

}  // namespace
