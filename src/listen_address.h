// The address a listening server of pathfinch-cli is given on the command
// line. Pure.
#pragma once

#include <cstdint>
#include <string>

// "ADDRESS:PORT" with a dotted IPv4 address, or "[IPv6]:PORT"; port 1 to
// 65535. False when it is none.
bool parse_listen_address(const std::string& text, std::string& address, uint16_t& port,
                          bool& ipv6);
