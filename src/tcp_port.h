// The TCP port a trace's SYN probes go to, as a user or a request gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "probe_constants.h"

// What a port is, for the messages that refuse one.
extern const char* const tcp_port_rule;

// A port written as 1 to 5 decimal digits, 1..65535, and nothing else (no
// sign, no white space, no trailing characters); nullopt otherwise.
std::optional<uint16_t> parse_tcp_port(std::string_view text);
