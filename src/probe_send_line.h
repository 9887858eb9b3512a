// The probe helper's one request to send: a probe list as one or more
// lines
//   send TAG MATCHING [udp=PORT] GROUP...
// TAG (decimal, 0..4294967295) comes back in the answers to tell one
// trace's answers from a late one's; MATCHING is one-shot, rounds or flows
// (probe_matching); udp=PORT (1..65535) is the list's udp_port, on every
// line of a list that has one. Each GROUP is
//   TARGET.ROUND.FLOW:TCP:ICMP[:UDP]
// the probes of one target (0..target_limit-1), round (1 and up) and flow
// (0..flow_count-1): the TCP probes of the TTLs whose bits are set in TCP,
// lowest TTL first, then the echo probes of those set in ICMP, then the
// UDP probes of those set in UDP, bit h for TTL h (hexadecimal, only bits
// 1..29, at least one bit in the group). The UDP field is written only
// when it has bits, and only on a line that names the port.
// The groups in their order are the list in its order: a list is cut into
// a new group wherever its probes leave that order. Numbers are written
// without leading zeros (hexadecimal in lower case), words are separated
// by single spaces; anything else is refused. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe_list.h"
#include "probe_pacer.h"

// The most probes one list handed to the helper may hold: a second's worth
// at the most the helper sends. The client refuses a longer list whole.
constexpr size_t probe_list_limit = max_probe_rate;

// The send lines (each with its line end, none longer than `line_limit`
// with it) that carry `list` in its order; nullopt when a probe lies
// outside the ranges above (or a UDP probe in a list without a port).
std::optional<std::vector<std::string>> send_lines(uint32_t tag, const probe_list& list,
                                                   size_t line_limit);

// A send line after its "send " word, without its line end: the tag and
// the list, or false with `error` set. The list holds at most 58 probes
// for each ten bytes of `rest`.
bool parse_send_line(std::string_view rest, uint32_t& tag, probe_list& list, std::string& error);
