#include "unreachable_text.h"

#include "probe_constants.h"

namespace {

struct notation {
    const char* mark;  // null: the code number
    const char* words;
    const char* name;
};

// RFC 792 codes 0 to 5, RFC 1122 codes 6 to 12, RFC 1812 codes 13 to 15.
const notation known[] = {
    {"!N", "network unreachable", "network"},
    {"!H", "host unreachable", "host"},
    {"!P", "protocol unreachable", "protocol"},
    {"!P", "port unreachable", "port"},
    {"!F", "fragmentation needed", "fragmentation-needed"},
    {nullptr, "source route failed", "source-route-failed"},
    {"!N", "network unknown", "network-unknown"},
    {"!H", "host unknown", "host-unknown"},
    {nullptr, "source host isolated", "host-isolated"},
    {"!X", "network administratively prohibited", "network-prohibited"},
    {"!X", "host administratively prohibited", "host-prohibited"},
    {"!N", "network unreachable for the type of service", "network-tos"},
    {"!H", "host unreachable for the type of service", "host-tos"},
    {"!X", "administratively prohibited", "admin-prohibited"},
    {nullptr, "host precedence violation", "host-precedence"},
    {nullptr, "precedence cutoff", "precedence-cutoff"},
};

// ICMPv6 codes (RFC 4443 section 3.1), raised by icmpv6_code_base. A code
// that means what an ICMP one does takes its mark; "beyond the scope of the
// source address" has no ICMP counterpart and gets "!S" (scope).
const notation known6[] = {
    {"!N", "no route to destination", "no-route"},
    {"!X", "administratively prohibited", "admin-prohibited"},
    {"!S", "beyond scope of source address", "beyond-scope"},
    {"!H", "address unreachable", "address"},
    {"!P", "port unreachable", "port"},
    {"!X", "source address failed ingress/egress policy", "policy"},
    {"!X", "reject route to destination", "reject-route"},
    {nullptr, "error in source routing header", "source-routing"},
};

template <size_t count>
const notation* find_in(const notation (&table)[count], int code)
{
    return code >= 0 && code < static_cast<int>(count) ? &table[code] : nullptr;
}

// ICMPv6 packet too big, which travels as an unreachable of its own code.
const notation packet_too_big = {"!F", "packet too big", "packet-too-big"};

const notation* find(int code)
{
    if (code == icmpv6_packet_too_big_code) return &packet_too_big;
    return code >= icmpv6_code_base ? find_in(known6, code - icmpv6_code_base)
                                    : find_in(known, code);
}

// The code as the message carried it: an ICMPv6 code without its raise.
int carried(int code) { return code >= icmpv6_code_base ? code - icmpv6_code_base : code; }

}  // namespace

std::string unreachable_mark(int code)
{
    const notation* found = find(code);
    return found != nullptr && found->mark != nullptr ? found->mark
                                                      : "!" + std::to_string(carried(code));
}

std::string unreachable_words(int code)
{
    const notation* found = find(code);
    return found != nullptr ? found->words : "unreachable, code " + std::to_string(carried(code));
}

std::string unreachable_name(int code)
{
    const notation* found = find(code);
    return found != nullptr ? found->name : "code-" + std::to_string(carried(code));
}
