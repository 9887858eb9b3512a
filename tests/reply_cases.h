// The reply matcher's cases on the captured frames of reply_fixtures.h:
// the table of frames and edits with the answers they must give, the trace
// states they are matched in, and the same packets behind the header of
// another kind of link. Shared by the reply tests.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "reply.h"
#include "reply_fixtures.h"

namespace reply_cases {

using fixture::from_hex;

// Offsets in the captured frames (Ethernet II, IPv4 without options).
constexpr size_t ip_version_ihl = 14;
// The IPv4 header starts at 14, behind the Ethernet header, and the protocol is its byte 9: 14 + 9
// = 23. The constants hold for Ethernet frames only; the same field is at 9 on a raw link and at
// 25 behind a cooked header, so edits must be made before reframed is called.
constexpr size_t ip_protocol = 23;
constexpr size_t ip_source = 26;
constexpr size_t ip_destination = 30;
// An IPv4 header without options is 20 bytes long, so the ICMP or TCP header starts at 14 + 20 =
// 34.
constexpr size_t icmp_type = 34;
constexpr size_t icmp_code = 35;
// Bytes 4 and 5 of the echo header. An echo reply names its hop here, as 50000 plus the hop.
constexpr size_t echo_identifier = 38;
// The quoted IPv4 packet follows the 8-byte ICMP header: 34 + 8 = 42.
constexpr size_t quoted_version_ihl = 42;
// Bytes 4 and 5 of the quoted IPv4 header. In a quote the rows expect the hop from this field:
// 0xc357 is 50007, hop 7.
constexpr size_t quoted_identification = 46;
constexpr size_t quoted_protocol = 51;
// The quoted header is taken as 20 bytes, and the sequence number is at byte 4 of the TCP header
// behind it: 42 + 20 + 4 = 66.
constexpr size_t quoted_sequence = 66;
// The same offset as quoted_version_ihl, but in a TCP segment: 34 + 8. Which of the two names
// applies depends on the frame that is edited.
constexpr size_t tcp_acknowledgement = 42;
// The flags are byte 13 of the TCP header: 34 + 13 = 47.
constexpr size_t tcp_flags = 47;

// Send times: hops 1 to 3 as captured, the rest 8 us apart as in a burst.
constexpr int64_t sent(int hop)
{
    // Hop 7, for example, leaves 8 * (7 - 3) = 32 us after hop 3. The formula is meant for hops
    // from 1 up; capture_send_times does not ask for hop 0.
    return hop == 1   ? fixture::sent_hop1_us
           : hop == 2 ? fixture::sent_hop2_us
                      : fixture::sent_hop3_us + 8 * (hop - 3);
}

// Fills the table that the matcher indexes by hop number, which is why it has 30 entries for the
// 29 hops. Entry 0 keeps the zero from the initialisation, as no probe has hop 0.
inline std::array<int64_t, 30> capture_send_times()
{
    std::array<int64_t, 30> times{};
    for (int hop = 1; hop < 30; ++hop) times[hop] = sent(hop);
    return times;
}
// It has to outlive the contexts, because context_for stores a pointer to its first element and
// copies nothing.
const std::array<int64_t, 30> send_times = capture_send_times();

// The answers a trace has already had. TCP and echo are kept apart, and so are answers and
// unreachables, because a first answer of one kind must not hide the first of another: a TCP
// unreachable still counts after a SYN-ACK.
enum class trace_state {
    fresh,
    tcp_answered,
    echo_answered,
    tcp_unreachable_seen,
    icmp_unreachable_seen
};

inline match_context context_for(trace_state state)
{
    match_context context;
    // inet_addr gives the address in network byte order, the order in which it stands in a frame.
    context.local_address = inet_addr("192.0.2.2");
    context.destination = inet_addr("203.0.113.80");
    // At most one of these four flags is set, since a state names a single earlier answer. fresh
    // leaves them all false.
    context.destination_reached = state == trace_state::tcp_answered;
    context.echo_reached = state == trace_state::echo_answered;
    context.tcp_unreachable_seen = state == trace_state::tcp_unreachable_seen;
    context.icmp_unreachable_seen = state == trace_state::icmp_unreachable_seen;
    context.send_times = send_times.data();
    return context;
}

// Bytes that replace those at `offset`, counted from the start of the Ethernet frame. An edit
// overwrites and never inserts, so the frame keeps its length.
struct edit {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Turns a captured frame into the frame of a row. Edits are applied in order, so where two overlap
// the later one wins; an empty list gives the frame as captured.
inline std::vector<uint8_t> frame_of(const char* hex, const std::vector<edit>& edits)
{
    std::vector<uint8_t> frame = from_hex(hex);
    // Nothing checks the range here: the offset plus the number of bytes must not pass the end of
    // the decoded frame.
    for (const edit& e : edits)
        std::copy(e.bytes.begin(), e.bytes.end(), frame.begin() + e.offset);
    return frame;
}

// What an accepted frame must give. rtt_ms holds the full value while the log text is rounded to
// two decimals, so 1.499 ms appears as 1.50. TCP answers and echo replies have no time in their
// log text, which leaves rtt_ms as the check on it.
struct expected_reply {
    reply_kind kind;
    int hop;
    const char* address;
    double rtt_ms;
    const char* log;
    int code = 0;  // of an unreachable
};

// A row names a captured frame as a hex string, the edits to it, the capture time and the state of
// the trace. For an accepted frame the round-trip time is timestamp_us minus the send time of the
// hop found: sent(7) + 1499 gives 1.499 ms only if the matcher finds hop 7. An empty `expected`
// means the frame must be dropped.
struct matcher_case {
    const char* name;
    const char* frame;
    std::vector<edit> edits;
    int64_t timestamp_us;
    trace_state state;
    // For a TCP answer the hop comes from the acknowledgement, which is one more than the sequence
    // number sent. Base + 12 therefore means hop 11 and base + 30 means hop 29, while base + 1 and
    // base + 31 would be hops 0 and 30 and have to be dropped.
    std::optional<expected_reply> expected;
};

// Short names for the states, so that a row of the table fits on few lines.
constexpr auto fresh = trace_state::fresh;
constexpr auto tcp_answered = trace_state::tcp_answered;
constexpr auto echo_answered = trace_state::echo_answered;
constexpr auto tcp_unreachable_seen = trace_state::tcp_unreachable_seen;
constexpr auto icmp_unreachable_seen = trace_state::icmp_unreachable_seen;
// Converts to the empty optional in `expected`, so a row says in a word that no reply may come
// back.
constexpr auto dropped = std::nullopt;
// For rows that must be dropped, where no round-trip time is computed to compare. A row that
// expects an answer needs a time tied to its own hop, such as sent(3) + 22.
constexpr int64_t any_time = fixture::sent_hop3_us + 100;

using namespace fixture;

// Edited rows change only the named bytes of a captured frame; checksums are
// left as they were, since the matcher does not read them.
const std::vector<matcher_case> matcher_cases = {
    // Answers.
    {"time-exceeded quoting the TCP probe of hop 1", te_tcp_hop1, {}, 1797330881757466, fresh,
     expected_reply{reply_kind::tcp_time_exceeded, 1, "192.0.2.1", 0.069,
                    "TCP Reply TTL : 1 , IP : 192.0.2.1 , Time : 0.07"}},
    {"time-exceeded quoting the TCP probe of hop 2", te_tcp_hop2, {}, 1797330881757504, fresh,
     expected_reply{reply_kind::tcp_time_exceeded, 2, "198.51.100.2", 0.027,
                    "TCP Reply TTL : 2 , IP : 198.51.100.2 , Time : 0.03"}},
    {"TCP quote with identification 50007, sequence base + 7", te_tcp_hop1,
     {{quoted_identification, {0xc3, 0x57}}, {quoted_sequence, {0x41, 0xdd, 0x57, 0xd9}}},
     sent(7) + 1499, fresh,
     expected_reply{reply_kind::tcp_time_exceeded, 7, "192.0.2.1", 1.499,
                    "TCP Reply TTL : 7 , IP : 192.0.2.1 , Time : 1.50"}},
    {"time-exceeded quoting the echo probe of hop 1", te_icmp_hop1, {}, 1797330881757773, fresh,
     expected_reply{reply_kind::icmp_time_exceeded, 1, "192.0.2.1", 0.376,
                    "ICMP Reply TTL : 1 , IP : 192.0.2.1 , Time : 0.38"}},
    {"time-exceeded quoting the echo probe of hop 2", te_icmp_hop2, {}, 1797330881757780, fresh,
     expected_reply{reply_kind::icmp_time_exceeded, 2, "198.51.100.2", 0.303,
                    "ICMP Reply TTL : 2 , IP : 198.51.100.2 , Time : 0.30"}},
    {"echo quote with identification 50003", te_icmp_hop1,
     {{quoted_identification, {0xc3, 0x53}}}, sent(3) + 12346, fresh,
     expected_reply{reply_kind::icmp_time_exceeded, 3, "192.0.2.1", 12.346,
                    "ICMP Reply TTL : 3 , IP : 192.0.2.1 , Time : 12.35"}},
    {"time-exceeded after the destination answered over TCP", te_tcp_hop2, {},
     1797330881757504, tcp_answered,
     expected_reply{reply_kind::tcp_time_exceeded, 2, "198.51.100.2", 0.027,
                    "TCP Reply TTL : 2 , IP : 198.51.100.2 , Time : 0.03"}},
    {"SYN-ACK from the destination", syn_ack_hop3, {}, 1797330881757539, fresh,
     expected_reply{reply_kind::tcp_answer, 3, "203.0.113.80", 0.030,
                    "TCP Reply TTL : 3 with ack 203.0.113.80"}},
    {"SYN-ACK acknowledging base + 12", syn_ack_hop3,
     {{tcp_acknowledgement, {0x41, 0xdd, 0x57, 0xde}}}, sent(11) + 30, fresh,
     expected_reply{reply_kind::tcp_answer, 11, "203.0.113.80", 0.030,
                    "TCP Reply TTL : 11 with ack 203.0.113.80"}},
    {"SYN-ACK acknowledging base + 30, the last hop", syn_ack_hop3,
     {{tcp_acknowledgement, {0x41, 0xdd, 0x57, 0xf0}}}, sent(29) + 100, fresh,
     expected_reply{reply_kind::tcp_answer, 29, "203.0.113.80", 0.1,
                    "TCP Reply TTL : 29 with ack 203.0.113.80"}},
    {"RST-ACK from the destination", rst_ack_hop3, {}, sent(3) + 24, fresh,
     expected_reply{reply_kind::tcp_answer, 3, "203.0.113.80", 0.024,
                    "TCP Reply TTL : 3 with ack 203.0.113.80"}},
    {"first echo reply from the destination", echo_reply_hop3, {}, 1797330881757788, fresh,
     expected_reply{reply_kind::echo_reply, 3, "203.0.113.80", 0.279,
                    "ICMP Reply TTL : 3 , IP : 203.0.113.80"}},
    {"echo reply after the destination answered over TCP", echo_reply_hop3, {},
     1797330881757788, tcp_answered,
     expected_reply{reply_kind::echo_reply, 3, "203.0.113.80", 0.279,
                    "ICMP Reply TTL : 3 , IP : 203.0.113.80"}},

    // Time-exceeded messages that do not answer this trace.
    {"code 1, fragment reassembly time exceeded", te_tcp_hop1, {{icmp_code, {1}}}, any_time,
     fresh, dropped},
    {"TCP quote addressed to another local address", te_tcp_hop1,
     {{ip_destination, {192, 0, 2, 3}}}, any_time, fresh, dropped},
    {"echo quote addressed to another local address", te_icmp_hop1,
     {{ip_destination, {192, 0, 2, 3}}}, any_time, fresh, dropped},
    {"TCP quote from the destination itself", te_tcp_hop1,
     {{ip_source, {203, 0, 113, 80}}}, any_time, fresh, dropped},
    {"echo quote from the destination itself", te_icmp_hop1,
     {{ip_source, {203, 0, 113, 80}}}, any_time, fresh, dropped},
    {"TCP quote with sequence base - 1", te_tcp_hop1,
     {{quoted_sequence, {0x41, 0xdd, 0x57, 0xd1}}}, any_time, fresh, dropped},
    {"echo quote with identification 49999", te_icmp_hop1,
     {{quoted_identification, {0xc3, 0x4f}}}, any_time, fresh, dropped},
    {"quote of a UDP datagram", te_tcp_hop1, {{quoted_protocol, {17}}}, any_time, fresh,
     dropped},

    // Destination unreachable, from the destination itself and from a router,
    // for either probe kind; any code.
    {"port unreachable from the destination, TCP probe of hop 3", port_unreachable_hop3, {},
     sent(3) + 22, fresh,
     expected_reply{reply_kind::tcp_unreachable, 3, "203.0.113.80", 0.022,
                    "TCP Reply TTL : 3 , IP : 203.0.113.80 , Time : 0.02 , port unreachable", 3}},
    {"admin prohibited from the destination, echo probe of hop 3", admin_prohibited_echo_hop3,
     {}, sent(3) + 7, fresh,
     expected_reply{reply_kind::icmp_unreachable, 3, "203.0.113.80", 0.007,
                    "ICMP Reply TTL : 3 , IP : 203.0.113.80 , Time : 0.01 , "
                    "administratively prohibited",
                    13}},
    {"network unreachable from r1, TCP probe of hop 2", net_unreachable_tcp_hop2, {},
     sent(2) + 11, fresh,
     expected_reply{reply_kind::tcp_unreachable, 2, "192.0.2.1", 0.011,
                    "TCP Reply TTL : 2 , IP : 192.0.2.1 , Time : 0.01 , network unreachable", 0}},
    {"network unreachable from r1, echo probe of hop 2", net_unreachable_echo_hop2, {},
     sent(2) + 33, fresh,
     expected_reply{reply_kind::icmp_unreachable, 2, "192.0.2.1", 0.033,
                    "ICMP Reply TTL : 2 , IP : 192.0.2.1 , Time : 0.03 , network unreachable", 0}},
    {"host unreachable (code 1)", port_unreachable_hop3, {{icmp_code, {1}}}, sent(3) + 22, fresh,
     expected_reply{reply_kind::tcp_unreachable, 3, "203.0.113.80", 0.022,
                    "TCP Reply TTL : 3 , IP : 203.0.113.80 , Time : 0.02 , host unreachable", 1}},
    {"unreachable with code 200", net_unreachable_echo_hop2, {{icmp_code, {200}}}, sent(2) + 33,
     fresh,
     expected_reply{reply_kind::icmp_unreachable, 2, "192.0.2.1", 0.033,
                    "ICMP Reply TTL : 2 , IP : 192.0.2.1 , Time : 0.03 , unreachable, code 200",
                    200}},
    {"unreachable edited from r1's time-exceeded", te_tcp_hop1, {{icmp_type, {3}}},
     1797330881757466, fresh,
     expected_reply{reply_kind::tcp_unreachable, 1, "192.0.2.1", 0.069,
                    "TCP Reply TTL : 1 , IP : 192.0.2.1 , Time : 0.07 , network unreachable", 0}},
    {"TCP unreachable after the destination answered over TCP", port_unreachable_hop3, {},
     sent(3) + 22, tcp_answered,
     expected_reply{reply_kind::tcp_unreachable, 3, "203.0.113.80", 0.022,
                    "TCP Reply TTL : 3 , IP : 203.0.113.80 , Time : 0.02 , port unreachable", 3}},
    {"TCP unreachable after an echo unreachable", port_unreachable_hop3, {}, sent(3) + 22,
     icmp_unreachable_seen,
     expected_reply{reply_kind::tcp_unreachable, 3, "203.0.113.80", 0.022,
                    "TCP Reply TTL : 3 , IP : 203.0.113.80 , Time : 0.02 , port unreachable", 3}},
    {"echo unreachable after a TCP unreachable", net_unreachable_echo_hop2, {}, sent(2) + 33,
     tcp_unreachable_seen,
     expected_reply{reply_kind::icmp_unreachable, 2, "192.0.2.1", 0.033,
                    "ICMP Reply TTL : 2 , IP : 192.0.2.1 , Time : 0.03 , network unreachable", 0}},

    // Unreachables that do not answer this trace, or not first.
    {"second TCP unreachable of the trace", port_unreachable_hop3, {}, any_time,
     tcp_unreachable_seen, dropped},
    {"second echo unreachable of the trace", admin_prohibited_echo_hop3, {}, any_time,
     icmp_unreachable_seen, dropped},
    {"unreachable addressed to another local address", port_unreachable_hop3,
     {{ip_destination, {192, 0, 2, 3}}}, any_time, fresh, dropped},
    {"unreachable quoting sequence base - 1", port_unreachable_hop3,
     {{quoted_sequence, {0x41, 0xdd, 0x57, 0xd1}}}, any_time, fresh, dropped},
    {"unreachable quoting echo identification 49999", admin_prohibited_echo_hop3,
     {{quoted_identification, {0xc3, 0x4f}}}, any_time, fresh, dropped},
    {"unreachable quoting identification 50030", port_unreachable_hop3,
     {{quoted_identification, {0xc3, 0x6e}}}, any_time, fresh, dropped},
    {"unreachable quoting a UDP datagram", port_unreachable_hop3, {{quoted_protocol, {17}}},
     any_time, fresh, dropped},
    {"unreachable with quoted IHL 15", admin_prohibited_echo_hop3,
     {{quoted_version_ihl, {0x4f}}}, any_time, fresh, dropped},

    // TCP segments that are not the destination's first answer.
    {"bare RST from the destination", rst_ack_hop3, {{tcp_flags, {0x04}}}, any_time, fresh,
     dropped},
    {"bare ACK from the destination", syn_ack_hop3, {{tcp_flags, {0x10}}}, any_time, fresh,
     dropped},
    {"bare SYN from the destination", syn_ack_hop3, {{tcp_flags, {0x02}}}, any_time, fresh,
     dropped},
    {"SYN-ACK from another host", syn_ack_hop3, {{ip_source, {203, 0, 113, 81}}}, any_time,
     fresh, dropped},
    {"second SYN-ACK of the trace", syn_ack_hop3, {}, any_time, tcp_answered, dropped},
    {"RST-ACK after a SYN-ACK", rst_ack_hop3, {}, any_time, tcp_answered, dropped},
    {"the host's own probe on its way out", syn_probe_hop1, {}, any_time, fresh, dropped},
    {"the host's own bare RST", host_rst, {}, any_time, fresh, dropped},

    // Echo replies that are not the destination's first.
    {"second echo reply of the trace", echo_reply_hop3, {}, any_time, echo_answered, dropped},
    {"echo reply from a router", echo_reply_hop3, {{ip_source, {198, 51, 100, 2}}}, any_time,
     fresh, dropped},
    {"echo reply to another local address", echo_reply_hop3,
     {{ip_destination, {192, 0, 2, 3}}}, any_time, fresh, dropped},

    // Hop numbers outside 1 to 29 never reach the send times.
    {"TCP quote with identification 50000", te_tcp_hop1,
     {{quoted_identification, {0xc3, 0x50}}}, any_time, fresh, dropped},
    {"TCP quote with identification 50030", te_tcp_hop1,
     {{quoted_identification, {0xc3, 0x6e}}}, any_time, fresh, dropped},
    {"TCP quote with identification 65535", te_tcp_hop1,
     {{quoted_identification, {0xff, 0xff}}}, any_time, fresh, dropped},
    {"echo quote with identification 50030", te_icmp_hop1,
     {{quoted_identification, {0xc3, 0x6e}}}, any_time, fresh, dropped},
    {"SYN-ACK acknowledging base + 1", syn_ack_hop3,
     {{tcp_acknowledgement, {0x41, 0xdd, 0x57, 0xd3}}}, any_time, fresh, dropped},
    {"SYN-ACK acknowledging base + 31", syn_ack_hop3,
     {{tcp_acknowledgement, {0x41, 0xdd, 0x57, 0xf1}}}, any_time, fresh, dropped},
    {"SYN-ACK acknowledging base", syn_ack_hop3,
     {{tcp_acknowledgement, {0x41, 0xdd, 0x57, 0xd2}}}, any_time, fresh, dropped},
    {"SYN-ACK acknowledging 0", syn_ack_hop3, {{tcp_acknowledgement, {0, 0, 0, 0}}}, any_time,
     fresh, dropped},
    {"echo reply with identifier 50000", echo_reply_hop3, {{echo_identifier, {0xc3, 0x50}}},
     any_time, fresh, dropped},
    {"echo reply with identifier 50030", echo_reply_hop3, {{echo_identifier, {0xc3, 0x6e}}},
     any_time, fresh, dropped},

    // Frames that are not Ethernet II + IPv4, or whose headers lie.
    {"ARP request", arp_request, {}, any_time, fresh, dropped},
    {"IPv6 router solicitation", ipv6_router_solicitation, {}, any_time, fresh, dropped},
    {"802.1Q tag in front of IPv4", te_tcp_hop1, {{12, {0x81, 0x00}}}, any_time, fresh,
     dropped},
    {"IPv4 EtherType, IP version 6", te_tcp_hop1, {{ip_version_ihl, {0x65}}}, any_time, fresh,
     dropped},
    {"IHL 4", te_tcp_hop1, {{ip_version_ihl, {0x44}}}, any_time, fresh, dropped},
    {"IHL 0", syn_ack_hop3, {{ip_version_ihl, {0x40}}}, any_time, fresh, dropped},
    {"IHL 15 in a 28-byte packet", echo_reply_hop3, {{ip_version_ihl, {0x4f}}}, any_time, fresh,
     dropped},
    {"quoted IHL 15 in a 40-byte quote", te_tcp_hop1, {{quoted_version_ihl, {0x4f}}}, any_time,
     fresh, dropped},
    // With IHL 0 the sequence number would be read from the quoted IPv4
    // header itself (identification and flags: 0xC3514000 >= base).
    {"quoted IHL 0", te_tcp_hop1, {{quoted_version_ihl, {0x40}}}, any_time, fresh, dropped},
    {"quoted IHL 4", te_icmp_hop1, {{quoted_version_ihl, {0x44}}}, any_time, fresh, dropped},
    {"UDP", te_tcp_hop1, {{ip_protocol, {17}}}, any_time, fresh, dropped},
};

// Checks a reply that a row expects. It takes the wanted reply itself and not an optional, so the
// caller has to deal with the dropped rows first.
inline void expect_reply(const std::optional<reply>& got, const expected_reply& want)
{
    // Stops this function before an empty result is dereferenced. The caller goes on, since a
    // failed ASSERT returns only from the function it stands in.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, want.kind);
    EXPECT_EQ(got->hop, want.hop);
    EXPECT_EQ(address_label(got->address), want.address);
    // Compares within a few units in the last place, because the expected times are decimal
    // fractions such as 0.069 that a double cannot hold exactly.
    EXPECT_DOUBLE_EQ(got->rtt_ms, want.rtt_ms);
    // 0 is also the code of network unreachable, so the code alone does not tell an unreachable
    // from another reply; the kind checked above does.
    EXPECT_EQ(got->code, want.code);
    // A kind not named here counts as an echo reply kind. A new TCP kind must be added to this
    // list, or the two flag checks below would expect the wrong side.
    const bool tcp = want.kind == reply_kind::tcp_time_exceeded ||
                     want.kind == reply_kind::tcp_answer ||
                     want.kind == reply_kind::tcp_unreachable;
    EXPECT_EQ(got->tcp_reply, tcp);
    // Exactly one of the two flags may be set on a reply, hence the negation.
    EXPECT_EQ(got->icmp_reply, !tcp);
    // Only the destination's TCP answer posts its record before the log line.
    EXPECT_EQ(got->record_before_log, want.kind == reply_kind::tcp_answer);
    EXPECT_EQ(reply_log_text(*got), want.log);
}

// The IPv4 packet of an Ethernet fixture as another kind of link captures
// it: bare (a TUN device) or behind a Linux cooked header (a PPP device:
// packet type "to us", ARPHRD_PPP, no address) that carries the EtherType.
inline std::vector<uint8_t> reframed(const std::vector<uint8_t>& ethernet, link_framing framing)
{
    // A frame shorter than an Ethernet header comes back unchanged, whatever the framing, since
    // the code below reads bytes 12 and 13 and copies from byte 14 on.
    if (framing == link_framing::ethernet || ethernet.size() < 14) return ethernet;
    std::vector<uint8_t> frame;
    // The cooked header has 16 bytes, two more than Ethernet's, and its last two carry the
    // EtherType. Copying it from the frame keeps an ARP or IPv6 frame marked as such. For a raw
    // link this step is skipped and the EtherType is lost.
    if (framing == link_framing::linux_cooked)
        frame = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                 ethernet[12], ethernet[13]};
    // The packet itself is copied as it is, including whatever the edits changed in it.
    frame.insert(frame.end(), ethernet.begin() + 14, ethernet.end());
    return frame;
}

// The framings the table-driven tests run through, so that each case is tried on each kind of
// link. A framing added here also needs its own branch in reframed and in framing_name.
const link_framing framings[] = {link_framing::ethernet, link_framing::raw_ip,
                                 link_framing::linux_cooked};

// Names the link in a failure message, so that a failing case can be told apart from the same case
// on another link.
inline std::string framing_name(link_framing framing)
{
    // The last name serves for any value that is not one of the first two.
    return framing == link_framing::ethernet ? "Ethernet"
           : framing == link_framing::raw_ip ? "raw IP"
                                             : "Linux cooked";
}

}  // namespace reply_cases
