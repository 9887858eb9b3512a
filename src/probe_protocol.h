// The lines that pathfinch-probe (the probe helper) and its client exchange
// over a pipe, one request or answer per line.
//
// Requests (client to helper), each at most request_line_limit bytes:
//   prepare                           find the local address and device
//   open ADDRESS                      open (or keep) the capture for a trace
//   may-send                          whether the helper holds its rights
//   trace ADDRESS FIRST LAST ROUND    send the probes of hops FIRST..LAST to
//                                     the opened destination; ROUND is echoed
//                                     in the answers to tell traces apart
//   trace ADDRESS FIRST LAST ROUND R KINDS
//                                     the same as round R (1 and up) of a
//                                     trace of several rounds; KINDS is
//                                     both, tcp or icmp
// ADDRESS: a dotted IPv4 address or an IPv6 literal; the trace's family.
// Answers (helper to client):
//   log TEXT                          a log line (\n and \\ escaped)
//   error TEXT                        a request that was refused
//   prepared READY ADDRESS FIX        ADDRESS "-" when unknown; FIX "-" when
//                                     the helper holds its rights, else the
//                                     command that gives them
//   opened OK [SOURCE] | may-send OK | sent
//                                     SOURCE: the address the probes of the
//                                     opened trace leave from
//   answer KIND HOP ROUND ADDRESS CAPTURE_US RTT_US [R]
//                                     R: the probe's round, when not 1;
//                                     KIND "tcp:rst": the destination's
//                                     RST-ACK
// Pure: parsing never reads past the given text and never allocates more
// than the text it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reply.h"

constexpr size_t request_line_limit = 200;

enum class probe_request_kind { prepare, open, may_send, trace };

struct probe_request {
    probe_request_kind kind = probe_request_kind::prepare;
    ip_address destination;  // open and trace
    int first_hop = 0;         // trace
    int last_hop = 0;
    uint32_t round = 0;
    // A round of a trace of several rounds; 0 for a one-shot burst.
    int probe_round = 0;
    probe_kinds kinds = probe_kinds::both;
};

// A request line without its line end; nullopt with `error` set when it is
// not one. Addresses are dotted quads or IPv6 literals, hops lie in
// first_hop..last_hop.
std::optional<probe_request> parse_probe_request(std::string_view line, std::string& error);

// Destinations the helper never sends to: unspecified (0/8), loopback
// (127/8), multicast (224/4), reserved and limited broadcast (240/4); for
// IPv6 unspecified (::), loopback (::1), multicast (ff00::/8) and
// IPv4-mapped addresses (::ffff:0:0/96).
bool is_unsendable_destination(const ip_address& destination);

// One answer line (with its line end).
std::string answer_line(const reply& answer, uint32_t round, int64_t capture_us, int64_t rtt_us);

struct helper_answer {
    reply answer{};
    uint32_t round = 0;
    int64_t capture_us = 0;
};
// The answer of an answer line (without "answer " cut off); nullopt if
// malformed.
std::optional<helper_answer> parse_answer_line(std::string_view line);

// "log TEXT" / "error TEXT" escaping, so that a text keeps its line breaks.
std::string escape_line_text(std::string_view text);
std::string unescape_line_text(std::string_view text);
