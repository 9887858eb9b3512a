// Reply matching: decides whether a captured frame answers one of the
// probes, and for which hop. Pure: the caller passes the frame, its
// captured length and its capture timestamp; nothing is read past the
// captured length and nothing is allocated for a rejected frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <wx/string.h>

#include "icmp_extensions.h"
#include "ip_address.h"
#include "link_framing.h"
#include "probe_constants.h"

enum class reply_kind {
    tcp_time_exceeded,   // a router quoting a TCP SYN probe
    icmp_time_exceeded,  // a router quoting an ICMP echo probe
    tcp_answer,          // the destination's SYN-ACK or RST-ACK
    echo_reply,          // the destination's first echo reply
    // A destination-unreachable message quoting a probe, from a router or
    // from the destination itself; the reply carries its code.
    tcp_unreachable,   // quoting a TCP SYN probe
    icmp_unreachable,  // quoting an ICMP echo probe
    // The UDP probes' answers (probe_udp.h), matched apart from the others.
    udp_time_exceeded,  // a router quoting a UDP probe
    udp_unreachable,    // a router or the destination refusing one (the code)
    udp_answer,         // a datagram from the destination's port
};

bool is_udp_kind(reply_kind kind);

// The answers that count only once in a trace (in each round, when it has
// several): the destination's first TCP answer and first echo reply, and the
// first unreachable of each probe kind (a router or destination that refuses
// one probe refuses every deeper probe too). The matcher drops an answer of
// a kind already taken; the prober notes each answer it hands on.
struct first_answers {
    bool destination_reached = false;  // a TCP answer was already accepted
    bool echo_reached = false;         // an echo reply was already accepted
    bool tcp_unreachable_seen = false;
    bool icmp_unreachable_seen = false;

    bool taken(reply_kind kind) const;
    void note(reply_kind kind);
};

// What the matcher knows of one open round of a trace of several rounds;
// its first answers are this round's alone.
struct round_probes : first_answers {
    int round = 0;  // 0: no round
    // Send times of the round's probes at index hop, as in match_context.
    int64_t tcp_send_times[hop_capacity] = {};
    int64_t echo_send_times[hop_capacity] = {};
};

// An open round as a record of the probes sent keeps it: its number and
// the answers it took already.
struct open_round : first_answers {
    int round = 0;
};

// The open rounds of one target, as a record of the probes sent keeps
// them, in place of an array of round_probes: the matcher asks for the
// round that an answer's numbers name. Its answers then come with a
// round-trip time of 0, for the record to time.
class round_finder {
public:
    virtual ~round_finder() = default;
    // The open round whose number less one is `index` modulo
    // period_mask + 1; nothing when none is.
    virtual std::optional<open_round> round_at(uint32_t index, uint32_t period_mask) const = 0;
};

// The first answers the caller noted so far are the trace's.
struct match_context : first_answers {
    uint32_t local_address = 0;  // network byte order
    uint32_t destination = 0;    // network byte order
    // The link-layer header of the capture device's frames.
    link_framing framing = link_framing::ethernet;
    uint32_t base_sequence = default_base_sequence;
    uint32_t base_identification = default_base_identification;
    // Send time of the TCP probe of hop h at index h, microseconds on the
    // capture clock; at least 30 entries, only 1..29 are read. Null gives
    // round-trip times of 0.
    const int64_t* send_times = nullptr;
    // The same for the echo probes, which time the ICMP answers when given;
    // without them ICMP answers are timed from send_times too.
    const int64_t* echo_send_times = nullptr;
    // A trace of several rounds: round_window entries, round r at index
    // r % round_window while it is open. An answer is accepted only for the
    // open round its sequence numbers name, with that round's send times and
    // flags; the flags and send times above are then not read. Null: one
    // burst, round 1, described by the fields above.
    const round_probes* rounds = nullptr;
    // The same rounds found through a record of the probes sent; read when
    // rounds is null.
    const round_finder* finder = nullptr;
    // A trace of several targets shares the probes' numbers among them: an
    // ICMP error is then taken only when the probe it quotes went to this
    // destination. Off, the quoted destination is not read (a router that
    // rewrites it still counts).
    bool quoted_destination_checked = false;
    // An IPv6 trace: only IPv6 frames are matched (reply6.cpp), and these
    // two stand for local_address and destination.
    bool ipv6 = false;
    ip_address local_address6;
    ip_address destination6;
    // Discovery of equal-cost branches (one burst): answers are taken
    // for flow 0 and for the flows 1..flow_count-1 of probe_constants.h,
    // each handed over with its flow; the first-answer flags are not read.
    bool flows = false;
    uint16_t source_port = default_source_port;
};

struct reply {
    reply_kind kind;
    int hop;               // 1..29
    ip_address address;    // source of the answer
    double rtt_ms;
    bool icmp_reply;
    bool tcp_reply;
    // The destination's TCP answer is reported record first, then log line;
    // every other answer log line first.
    bool record_before_log;
    // The ICMP code of an unreachable (tcp_unreachable, icmp_unreachable).
    int code = 0;
    int round = 1;  // the round of the answered probe
    // Of a trace of several targets: the one whose probe this answers
    // (the prober tells them apart by the destination the answer quotes or
    // comes from); 0 otherwise.
    int target = 0;
    // A tcp_answer that was a RST-ACK (the port is closed), not a SYN-ACK.
    bool reset = false;
    // The flow of the answered probe (0 unless the context takes flows).
    uint16_t flow = 0;
    // What a router's time-exceeded or unreachable appended to its quote.
    icmp_extensions extensions{};
    // The TTL (IPv4) or hop limit (IPv6) the answer arrived with; 0 unknown.
    int reply_ttl = 0;
    // The next link's MTU that a "fragmentation needed" (an unreachable of
    // code 4) or an ICMPv6 "packet too big" names; 0 when it names none.
    int next_hop_mtu = 0;
};

std::optional<reply> match_reply(const match_context& context, const uint8_t* frame,
                                 size_t captured_length, int64_t timestamp_us);

// One of our own probes, captured as it left: the capture clock's stamp of
// its frame is its send time, on the same clock as its answers' stamps.
struct sent_probe {
    bool tcp;
    int hop;    // 1..29
    int round;  // 1 in a one-shot trace
    uint16_t flow = 0;  // of a TCP probe, when the context takes flows
};

// Whether a captured frame is one of the trace's own probes leaving (a TCP
// SYN or echo request from the local address to the destination whose
// numbers name a probe of an open round), and which. Pure, bounded by the
// captured length like match_reply.
std::optional<sent_probe> match_sent_probe(const match_context& context, const uint8_t* frame,
                                          size_t captured_length);
std::optional<sent_probe> match_sent_probe6(const match_context& context, const uint8_t* frame,
                                           size_t captured_length);

// The log line for an accepted answer, exactly as the Log page shows it.
wxString reply_log_text(const reply& answer);

// An IPv6 frame matched as match_reply does an IPv4 one (reply6.cpp).
std::optional<reply> match_reply6(const match_context& context, const uint8_t* frame,
                                  size_t captured_length, int64_t timestamp_us);

// An address as the Log page and the rows show it: dotted decimal, or the
// RFC 5952 text of an IPv6 address.
wxString address_label(const ip_address& address);
