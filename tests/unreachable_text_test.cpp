// The notation of destination-unreachable codes that both front ends share:
// the cell mark, the words of the Log page and the summary, the JSON name.
#include "unreachable_text.h"

#include <gtest/gtest.h>

#include "probe_constants.h"

namespace {

// What the cells, the Log page and the JSON say for each ICMP code.
TEST(unreachable_text, marks_words_and_names)
{
    const struct {
        int code;
        const char* mark;
        const char* words;
        const char* name;
    } codes[] = {
        {0, "!N", "network unreachable", "network"},
        {1, "!H", "host unreachable", "host"},
        {2, "!P", "protocol unreachable", "protocol"},
        {3, "!P", "port unreachable", "port"},
        {4, "!F", "fragmentation needed", "fragmentation-needed"},
        {5, "!5", "source route failed", "source-route-failed"},
        {6, "!N", "network unknown", "network-unknown"},
        {10, "!X", "host administratively prohibited", "host-prohibited"},
        {13, "!X", "administratively prohibited", "admin-prohibited"},
        {15, "!15", "precedence cutoff", "precedence-cutoff"},
        {16, "!16", "unreachable, code 16", "code-16"},
        {255, "!255", "unreachable, code 255", "code-255"},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(unreachable_mark(c.code), c.mark);
        EXPECT_EQ(unreachable_words(c.code), c.words);
        EXPECT_EQ(unreachable_name(c.code), c.name);
    }
}

// ICMPv6 codes, raised by icmpv6_code_base, have a table of their own.
TEST(unreachable_text, icmpv6_codes)
{
    const struct {
        int code;
        const char* mark;
        const char* words;
        const char* name;
    } codes[] = {
        {0, "!N", "no route to destination", "no-route"},
        {1, "!X", "administratively prohibited", "admin-prohibited"},
        {2, "!S", "beyond scope of source address", "beyond-scope"},
        {3, "!H", "address unreachable", "address"},
        {4, "!P", "port unreachable", "port"},
        {5, "!X", "source address failed ingress/egress policy", "policy"},
        {6, "!X", "reject route to destination", "reject-route"},
        {7, "!7", "error in source routing header", "source-routing"},
        {8, "!8", "unreachable, code 8", "code-8"},
        {255, "!255", "unreachable, code 255", "code-255"},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(unreachable_mark(icmpv6_code_base + c.code), c.mark);
        EXPECT_EQ(unreachable_words(icmpv6_code_base + c.code), c.words);
        EXPECT_EQ(unreachable_name(icmpv6_code_base + c.code), c.name);
    }
}

}  // namespace
