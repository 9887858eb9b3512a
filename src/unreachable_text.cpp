#include "unreachable_text.h"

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

const notation* find(int code)
{
    const int count = static_cast<int>(sizeof known / sizeof known[0]);
    return code >= 0 && code < count ? &known[code] : nullptr;
}

}  // namespace

std::string unreachable_mark(int code)
{
    const notation* found = find(code);
    return found != nullptr && found->mark != nullptr ? found->mark : "!" + std::to_string(code);
}

std::string unreachable_words(int code)
{
    const notation* found = find(code);
    return found != nullptr ? found->words : "unreachable, code " + std::to_string(code);
}

std::string unreachable_name(int code)
{
    const notation* found = find(code);
    return found != nullptr ? found->name : "code-" + std::to_string(code);
}
