// How the codes of ICMP destination-unreachable messages are written: the
// mark of a reply cell in the usual traceroute notation ("!N"), the words of
// the Log page and of pathfinch-cli's summary ("network unreachable") and
// the name in pathfinch-cli's JSON ("network"). Both front ends take them
// from here, so they say the same thing about the same answer.
#pragma once

#include <string>

// "!N" network, "!H" host, "!P" protocol or port, "!X" administratively
// prohibited, "!F" fragmentation needed; "!<code>" for any other code.
// ICMPv6 codes come raised by icmpv6_code_base (probe_constants.h) and are
// named from the ICMPv6 table ("!S" beyond scope); an unknown one is
// written with the code its message carried.
std::string unreachable_mark(int code);

std::string unreachable_words(int code);

std::string unreachable_name(int code);
