// The extension objects of ICMP errors: frames captured from Linux routers
// through the whole matcher, the interface object's C-Type bits, MPLS label
// stacks, and truncated or malformed structures and objects.
#include "icmp_extensions.h"
#include "icmp_extension_fixtures.h"
#include "reply.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace extension_fixture;

// The parse result is dereferenced unchecked, so pass only literals that parse.
ip_address address_of(const char* text) { return *parse_address(text); }

// The context under which the captured frames match: the client and destination of the bed they
// were taken in. Both families' addresses are filled in either way, and ipv6 says which pair
// applies. Fields not set here keep their defaults, in line with captures made with the default
// base sequence.
match_context bed_context(bool ipv6)
{
    match_context context;
    context.ipv6 = ipv6;
    context.local_address = inet_addr("10.0.0.1");
    context.destination = inet_addr("10.0.3.2");
    context.local_address6 = address_of("2001:db8::1");
    context.destination6 = address_of("2001:db8:0:3::2");
    return context;
}

struct captured_case {
    const char* name;
    const char* frame;
    bool ipv6;
    // Tells which probe the router quoted: both kinds arrive as an ICMP time exceeded, but one
    // quotes a TCP probe and the other an echo probe.
    reply_kind kind;
    int hop;
    const char* address;  // the router's, and its interface's
    const char* interface;
    uint32_t mtu;
};

// The MTU differs per router, 1504 - 4K, so hop 1 gives 1500 and hop 3 gives 1492. An object
// credited to the wrong router would show up here.
const captured_case captured_cases[] = {
    {"v4 tcp hop 1", tcp_hop1_v4, false, reply_kind::tcp_time_exceeded, 1, "10.0.0.2", "left1",
     1500},
    {"v4 tcp hop 3", tcp_hop3_v4, false, reply_kind::tcp_time_exceeded, 3, "10.0.2.2", "left3",
     1492},
    {"v4 echo hop 1", echo_hop1_v4, false, reply_kind::icmp_time_exceeded, 1, "10.0.0.2",
     "left1", 1500},
    {"v6 tcp hop 1", tcp_hop1_v6, true, reply_kind::tcp_time_exceeded, 1, "2001:db8::2", "left1",
     1500},
    {"v6 tcp hop 3", tcp_hop3_v6, true, reply_kind::tcp_time_exceeded, 3, "2001:db8:0:2::2",
     "left3", 1492},
    {"v6 echo hop 1", echo_hop1_v6, true, reply_kind::icmp_time_exceeded, 1, "2001:db8::2",
     "left1", 1500},
};

TEST(icmp_extensions, captured_from_linux_routers)
{
    for (const captured_case& c : captured_cases) {
        SCOPED_TRACE(c.name);
        const bytes frame = from_hex(c.frame);
        const auto got = match_reply(bed_context(c.ipv6), frame.data(), frame.size(), 0);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->kind, c.kind);
        EXPECT_EQ(got->hop, c.hop);
        // An assertion rather than an expectation, since the checks below read the one object that
        // must be there.
        ASSERT_EQ(got->extensions.interfaces.size(), 1u);
        EXPECT_TRUE(got->extensions.mpls.empty());
        EXPECT_TRUE(got->extensions.others.empty());
        const interface_info* in = got->extensions.incoming();
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->ifindex, std::optional<uint32_t>(2));
        ASSERT_TRUE(in->address.has_value());
        EXPECT_EQ(address_text(*in->address), c.address);
        EXPECT_EQ(in->name, c.interface);
        EXPECT_EQ(in->mtu, std::optional<uint32_t>(c.mtu));
        // The whole frame cut short: the answer still counts, without what
        // no longer fits.
        const size_t header = c.ipv6 ? 14 + 40 + 8 + 128 : 14 + 20 + 8 + 128;
        // Keeps 20 bytes after the quote: the 4-byte structure header, the 4-byte object header
        // and 12 bytes of body. In the IPv4 frames the 40-byte object then ends after ifIndex and
        // address, before the name; in the IPv6 frames it ends inside the address. An object that
        // is only partly there must not be reported.
        const auto cut = match_reply(bed_context(c.ipv6), frame.data(), header + 20, 0);
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(cut->extensions.incoming(), nullptr);
    }
}

// The kernel sets the bits from the low end of the C-Type as role << 6 |
// ifIndex 0x08 | address 0x04 | name 0x02 | MTU 0x01, and the sub-objects
// follow in that order.
TEST(icmp_extensions, interface_c_type_bits)
{
    const bytes ifindex{0, 0, 0, 7};
    // Address sub-object: a two-byte family (1 for IPv4, 2 for IPv6), two reserved bytes, then the
    // address. The IPv6 one is therefore 4 + 16 = 20 bytes long, which the resize below fills up
    // to 2001:db8::1.
    const bytes v4{0, 1, 0, 0, 192, 0, 2, 9};
    bytes v6{0, 2, 0, 0, 0x20, 0x01, 0x0d, 0xb8};
    v6.resize(20, 0);
    v6.back() = 1;
    // The first byte counts itself and the padding: 1 + 4 letters + 3 zeros = 8.
    const bytes name{8, 'e', 't', 'h', '0', 0, 0, 0};
    const bytes mtu{0, 0, 0x05, 0x78};
    // Joins the sub-objects in the order given. That order is part of the format, because no
    // sub-object carries a tag of its own.
    auto join = [](std::initializer_list<bytes> parts) {
        bytes out;
        for (const bytes& p : parts) append(out, p);
        return out;
    };
    struct bit_case {
        uint8_t c_type;
        bytes body;
        interface_role role;
        std::optional<uint32_t> ifindex;
        const char* address;  // null: none
        const char* name;
        std::optional<uint32_t> mtu;
    };
    // For example 0x45 is 01 000101 in binary: role 1 (sub_ip), address and MTU, hence a body of
    // v6 then mtu. 0xC2 is role 3 (next_hop) with a name only.
    const bit_case cases[] = {
        {0x0F, join({ifindex, v4, name, mtu}), interface_role::incoming, 7, "192.0.2.9", "eth0",
         1400},
        {0x0A, join({ifindex, name}), interface_role::incoming, 7, nullptr, "eth0", std::nullopt},
        {0x45, join({v6, mtu}), interface_role::sub_ip, std::nullopt, "2001:db8::1", "", 1400},
        {0x88, join({ifindex}), interface_role::outgoing, 7, nullptr, "", std::nullopt},
        {0xC2, join({name}), interface_role::next_hop, std::nullopt, nullptr, "eth0",
         std::nullopt},
        {0x01, join({mtu}), interface_role::incoming, std::nullopt, nullptr, "", 1400},
    };
    for (const bit_case& c : cases) {
        // Cast because a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.c_type));
        const bytes message = time_exceeded(false, 32, structure(object(2, c.c_type, c.body)));
        const icmp_extensions got = parse_icmp_extensions(message.data(), message.size(), false);
        ASSERT_EQ(got.interfaces.size(), 1u);
        const interface_info& in = got.interfaces[0];
        EXPECT_EQ(in.role, c.role);
        EXPECT_EQ(in.ifindex, c.ifindex);
        // An absent address and a null in the table both become the empty string, so the two
        // compare equal.
        EXPECT_EQ(in.address ? address_text(*in.address) : std::string(),
                  c.address ? c.address : "");
        EXPECT_EQ(in.name, c.name);
        EXPECT_EQ(in.mtu, c.mtu);
        EXPECT_EQ(got.incoming() != nullptr, c.role == interface_role::incoming);
    }
}

TEST(icmp_extensions, mpls_label_stacks)
{
    // Only the last entry of a stack has the bottom bit set, so the first of these two leaves it
    // clear.
    bytes two = label_entry(24001, 0, false, 1);
    const bytes bottom = label_entry(16, 5, true, 254);
    append(two, bottom);
    const bytes interface = object(2, 0x01, {0, 0, 0x05, 0xDC});
    bytes both = object(1, 1, two);
    append(both, interface);
    struct stack_case {
        const char* name;
        bool ipv6;
        uint8_t length_word;
        bytes objects;
        std::vector<mpls_label> labels;
        size_t interfaces;
    };
    // The length word counts 4-byte units in ICMP and 8-byte units in ICMPv6, so 32 and 16 both
    // mean 128 bytes. Label 1048575 is 2^20 - 1, the largest that fits its 20 bits.
    const stack_case cases[] = {
        {"one label", false, 32, object(1, 1, label_entry(24001, 0, true, 1)),
         {{24001, 0, true, 1}}, 0},
        {"two labels then an interface", false, 32, both, {{24001, 0, false, 1}, {16, 5, true, 254}},
         1},
        {"over ICMPv6", true, 16, object(1, 1, label_entry(1048575, 7, true, 0)),
         {{1048575, 7, true, 0}}, 0},
        // Older MPLS routers leave the length unsaid after a quote of 128.
        {"length left 0", false, 0, object(1, 1, label_entry(299792, 0, true, 1)),
         {{299792, 0, true, 1}}, 0},
    };
    for (const stack_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes message = time_exceeded(c.ipv6, c.length_word, structure(c.objects));
        const icmp_extensions got = parse_icmp_extensions(message.data(), message.size(), c.ipv6);
        EXPECT_EQ(got.mpls, c.labels);
        EXPECT_EQ(got.interfaces.size(), c.interfaces);
        EXPECT_TRUE(got.others.empty());
    }
}

// Whatever a structure or an object claims, nothing is read past the
// message, and what follows a broken object is dropped.
TEST(icmp_extensions, malformed)
{
    const bytes label = object(1, 1, label_entry(24001, 0, true, 1));
    // Takes its argument by value and returns the extended copy. The valid label placed behind a
    // broken object shows whether parsing went on after it.
    auto then_label = [&](bytes first) {
        append(first, label);
        return first;
    };
    bytes bad_sum = structure(label);
    // Flips one bit of the stored checksum and leaves the objects intact.
    bad_sum[3] ^= 1;
    bytes version1 = structure(label);
    version1[0] = 0x10;
    bytes unsaid_bad_sum = bad_sum;
    struct bad_case {
        const char* name;
        bytes message;
        // Labels still expected; other_classes lists the classes of the objects that must end up
        // in others.
        size_t labels;
        std::vector<uint8_t> other_classes;
        bool ipv6 = false;
    };
    // An object whose own length is unusable, below its 4-byte header or past the end, hides where
    // the next one starts, so the label after it is lost. With a sound length and a bad body,
    // parsing goes on and the label counts. A rejected structure yields nothing, not even in
    // others: a length word of 60 claims 240 bytes, but the message has 148.
    const bad_case cases[] = {
        {"object of length 0", time_exceeded(false, 32, structure(then_label({0, 0, 1, 1}))), 0, {1}},
        {"object of length 2", time_exceeded(false, 32, structure(then_label({0, 2, 2, 2}))), 0, {2}},
        {"object past the end", time_exceeded(false, 32, structure({0, 40, 1, 1, 0, 0, 1, 1})), 0, {1}},
        {"name longer than its sub-object",
         time_exceeded(false, 32, structure(then_label(object(2, 0x02, {12, 'a', 'b', 'c'})))), 1, {2}},
        {"name length not a multiple of 4",
         time_exceeded(false, 32, structure(object(2, 0x02, {3, 'a', 'b', 0}))), 0, {2}},
        {"address of an unknown family",
         time_exceeded(false, 32, structure(object(2, 0x04, {0, 9, 0, 0, 1, 2, 3, 4}))), 0, {2}},
        {"interface with bytes left over",
         time_exceeded(false, 32, structure(object(2, 0x01, {0, 0, 5, 0xDC, 0, 0, 0, 0}))), 0, {2}},
        {"label stack not in whole entries",
         time_exceeded(false, 32, structure(object(1, 1, {0, 0, 1}))), 0, {1}},
        {"unknown class kept", time_exceeded(false, 32, structure(then_label(object(3, 1, {0, 0})))),
         1, {3}},
        {"bad checksum", time_exceeded(false, 32, bad_sum), 0, {}},
        {"version 1", time_exceeded(false, 32, version1), 0, {}},
        {"length past the message", time_exceeded(false, 60, structure(label)), 0, {}},
        {"unsaid length and a bad checksum", time_exceeded(false, 0, unsaid_bad_sum), 0, {}},
        {"unsaid length over ICMPv6", time_exceeded(true, 0, structure(label)), 0, {}, true},
        {"no room for the header", time_exceeded(false, 32, {0x20, 0}), 0, {}},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tries every shorter length from 0 up, as both families, and ignores the results: these
        // calls are there for the reads they make.
        for (size_t length = 0; length < c.message.size(); ++length) {
            // Each length in a buffer of its own, for the sanitizers.
            const bytes cut(c.message.begin(), c.message.begin() + length);
            (void)parse_icmp_extensions(cut.data(), cut.size(), false);
            (void)parse_icmp_extensions(cut.data(), cut.size(), true);
        }
        const icmp_extensions got =
            parse_icmp_extensions(c.message.data(), c.message.size(), c.ipv6);
        EXPECT_EQ(got.mpls.size(), c.labels);
        // An interface object that fails to parse is listed in others, not here half filled.
        EXPECT_TRUE(got.interfaces.empty());
        ASSERT_EQ(got.others.size(), c.other_classes.size());
        for (size_t i = 0; i < c.other_classes.size(); ++i)
            EXPECT_EQ(got.others[i].class_num, c.other_classes[i]);
    }
    // A null pointer gives an empty result even with a nonzero length.
    EXPECT_TRUE(parse_icmp_extensions(nullptr, 200, false).empty());
}

// A name is shown as text: bytes outside printable ASCII become '?', and
// the padding after it is not part of it. A stack of any length keeps its
// first 16 labels.
TEST(icmp_extensions, hostile_names_and_long_stacks)
{
    // The escape byte 0x1B and 0xC3 each turn into '?', while the printable '[' stays. The length
    // byte 8 includes two zeros of padding, which are dropped.
    const bytes named = time_exceeded(
        false, 32, structure(object(2, 0x02, {8, 'a', 0x1B, '[', 0xC3, 'b', 0, 0})));
    const icmp_extensions got = parse_icmp_extensions(named.data(), named.size(), false);
    ASSERT_EQ(got.interfaces.size(), 1u);
    EXPECT_EQ(got.interfaces[0].name, "a?[?b");

    bytes stack;
    // Labels 0 to 99, with the bottom bit on the last alone: a well-formed stack of 400 bytes, so
    // only the cap on labels shortens it.
    for (int i = 0; i < 100; ++i) {
        const bytes entry = label_entry(static_cast<uint32_t>(i), 0, i == 99, 1);
        append(stack, entry);
    }
    const bytes deep = time_exceeded(false, 32, structure(object(1, 1, stack)));
    EXPECT_EQ(parse_icmp_extensions(deep.data(), deep.size(), false).mpls.size(), 16u);
}

}  // namespace
