// The lines that pathfinch-probe (the probe helper) and its client exchange
// over a pipe, one request or answer per line.
//
// Requests (client to helper), each at most request_line_limit bytes:
//   prepare                           find the local address and device
//   open ADDRESS [PORT]               open (or keep) the capture for a trace
//                                     whose TCP probes go to PORT (1..65535;
//                                     80 when it is left out)
//   may-send                          whether the helper holds its rights
//   add ADDRESS [PORT]                one more target (IPv4) beside the
//                                     opened one, on the same capture; the
//                                     targets are numbered 0 (the opened
//                                     one), 1, 2, ... up to target_limit
//   send TAG MATCHING GROUP...        send the probes of a list to the
//                                     opened targets (probe_send_line.h);
//                                     TAG is echoed in the answers to tell
//                                     traces apart
// ADDRESS: a dotted IPv4 address or an IPv6 literal; the trace's family.
// Answers (helper to client):
//   log TEXT                          a log line (\n and \\ escaped)
//   error TEXT                        a request that was refused
//   prepared READY ADDRESS FIX        ADDRESS "-" when unknown; FIX "-" when
//                                     the helper holds its rights, else the
//                                     command that gives them
//   opened OK [SOURCE] | may-send OK | sent
//                                     SOURCE: the address the probes of the
//                                     opened trace leave from; sent: one
//                                     send line's probes left
//   added 1 TARGET | added 0          the number of an added target
//   answer KIND HOP ROUND ADDRESS CAPTURE_US RTT_US [R [TARGET [FLOW]]]
//                                     R: the probe's round, written when not
//                                     1 or when more follows; TARGET: the
//                                     target it answers, when not 0; FLOW:
//                                     the flow of a discovery, when not 0;
//                                     KIND "tcp:rst": the destination's
//                                     RST-ACK; then " ext:HEX" when the
//                                     router appended interfaces or labels
//                                     (the objects, extension_objects_hex)
// Every line is written and read here, by both sides.
// Pure: parsing never reads past the given text and allocates in
// proportion to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe_list.h"
#include "reply.h"

constexpr size_t request_line_limit = 1024;

enum class probe_request_kind { prepare, open, may_send, add, send };

struct probe_request {
    probe_request_kind kind = probe_request_kind::prepare;
    ip_address destination;  // open and add
    uint16_t port = default_destination_port;  // open and add
    // send: the trace's tag, and the probes, each in its ranges.
    uint32_t round = 0;
    probe_list list;
};

// The request line (with its line end) that parse_probe_request reads back
// as `request`; port 80 is left out of an open request. A send request
// takes as many lines as its list needs (none for an empty list or one
// with a probe out of range).
std::string request_line(const probe_request& request);
// The word of the helper's reply to a request of `kind`, as it begins the
// line ("prepared ", "opened ", "may-send ", "added ", "sent").
std::string reply_word(probe_request_kind kind);

// A request line without its line end; nullopt with `error` set when it is
// not one. Addresses are dotted quads or IPv6 literals.
std::optional<probe_request> parse_probe_request(std::string_view line, std::string& error);

// Destinations no request may name, whatever this machine's networks
// (check_destination without them): 0/8, loopback (127/8), multicast
// (224/4), reserved and limited broadcast (240/4); for IPv6 unspecified
// (::), loopback (::1), multicast (ff00::/8) and IPv4-mapped addresses
// (::ffff:0:0/96).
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

// The replies, each with its line end, and what the client reads from the
// rest of the line after the reply word.
struct prepared_reply {
    bool ready = false;
    std::string local_address;  // empty when unknown
    std::string rights_fix;     // empty when the helper holds its rights
};
std::string prepared_line(const prepared_reply& reply);
prepared_reply parse_prepared(std::string_view rest);
std::string opened_line(bool opened, const std::string& source_address);
struct opened_reply {
    bool opened = false;
    std::optional<std::string> source_address;  // nullopt: the line names none
};
opened_reply parse_opened(std::string_view rest);
std::string may_send_line(bool may_send);
bool parse_may_send(std::string_view rest);
std::string sent_line();
// "added 1 TARGET" / "added 0"; parse_added gives -1 for a refusal or a
// malformed line.
std::string added_line(int target);
int parse_added(std::string_view rest);
std::string log_line(std::string_view text);
std::string error_line(std::string_view text);

// What a line from the helper is; `rest` is the line after its word (the
// unescaped text of a log or error line).
enum class helper_line_kind { log, error, answer, reply };
helper_line_kind classify_helper_line(std::string_view line, std::string& rest);

// "log TEXT" / "error TEXT" escaping, so that a text keeps its line breaks.
std::string escape_line_text(std::string_view text);
std::string unescape_line_text(std::string_view text);
