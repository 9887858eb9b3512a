/*
 * Turns the extension structure of an ICMP error into labels, interfaces and leftover object
 * headers, and writes labels and interfaces back as objects. Reading goes from the outside in:
 * structure_offset finds the structure, its version and checksum are tested,
 * parse_extension_objects steps along by each object's own length, and add_object hands the body
 * to the parser of its class. The hex functions wrap the same encoder and object walk. No state is
 * kept between calls.
 */
#include "icmp_extensions.h"

#include "packet_bytes.h"

namespace {

constexpr size_t icmp_header_length = 8;
constexpr size_t extension_header_length = 4;
constexpr size_t object_header_length = 4;
constexpr uint8_t extension_version = 2;
// Routers that predate RFC 4884 leave the length 0 and put the structure
// after a quote of exactly this many bytes.
constexpr size_t compatible_quote_length = 128;

constexpr uint8_t class_mpls = 1;
constexpr uint8_t class_interface = 2;
constexpr uint8_t c_type_mpls_incoming = 1;

// The C-Type of an interface object, most significant bits first: the role
// (2 bits), 2 reserved, then one bit per sub-object in the order they follow.
constexpr uint8_t has_ifindex = 0x08;
constexpr uint8_t has_address = 0x04;
constexpr uint8_t has_name = 0x02;
constexpr uint8_t has_mtu = 0x01;
constexpr uint16_t afi_ipv4 = 1;
constexpr uint16_t afi_ipv6 = 2;
constexpr size_t name_limit = 64;  // the name sub-object, its length octet included

// Enough for any real stack or router, and few enough that a hostile
// message cannot make a reply hold much.
constexpr size_t mpls_limit = 16;
// A fifth interface object is filed in others by its header, while labels past the sixteenth are
// dropped without a note.
constexpr size_t interface_limit = 4;
constexpr size_t other_limit = 8;

// RFC 1071: the structure is valid when its words, checksum included, sum
// to 0xFFFF.
bool checksum_valid(const bytes_view& bytes, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += bytes.u16(i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (length % 2 != 0) sum += static_cast<uint32_t>(bytes.u8(length - 1)) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// Offset of the extension structure in the message, or 0 when there is none.
size_t structure_offset(const bytes_view& message, size_t length, bool ipv6)
{
    if (!message.has(0, icmp_header_length)) return 0;
    const size_t words = ipv6 ? message.u8(4) : message.u8(5);
    if (words != 0) {
        // 32 words in ICMP and 16 in ICMPv6 both give 8 + 128 = 136. A stated length is final: if
        // no structure header fits there, the 128-byte place is not tried.
        const size_t at = icmp_header_length + words * (ipv6 ? 8 : 4);
        return message.has(at, extension_header_length) ? at : 0;
    }
    const size_t at = icmp_header_length + compatible_quote_length;
    if (ipv6 || !message.has(at, extension_header_length)) return 0;
    const bytes_view structure = message.from(at);
    // No length announced a structure here, so these may be ordinary bytes of the quote. Both
    // tests must hold, and a zero checksum gets no exemption as it does in parse_icmp_extensions.
    if (structure.u8(0) >> 4 != extension_version || !checksum_valid(structure, length - at))
        return 0;
    return at;
}

// Zeros at the end are padding and are cut; one inside the name becomes '?', so the bytes a, 0, b,
// 0 give "a?b".
std::string printable_name(const uint8_t* text, size_t length)
{
    while (length > 0 && text[length - 1] == 0) --length;
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
    return name;
}

void add_object(icmp_extensions& out, uint8_t class_num, uint8_t c_type, const bytes_view& object,
                uint16_t length)
{
    const uint8_t* body = object.at(object_header_length);
    // parse_extension_objects has checked that length is at least 4; a smaller one would wrap this
    // to a huge size.
    const size_t body_length = length - object_header_length;
    if (class_num == class_mpls && c_type == c_type_mpls_incoming &&
        parse_mpls_object(body, body_length, out.mpls))
        return;
    interface_info found;
    if (class_num == class_interface && out.interfaces.size() < interface_limit &&
        parse_interface_object(c_type, body, body_length, found)) {
        out.interfaces.push_back(found);
        return;
    }
    if (out.others.size() < other_limit) out.others.push_back({class_num, c_type, length});
}

// Four interfaces and sixteen labels as hex take well under this.
constexpr size_t hex_limit = 2048;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// An object's header with its length left to end_object; where it begins.
size_t begin_object(std::vector<uint8_t>& out, uint8_t class_num, uint8_t c_type)
{
    // An offset stays good when the vector reallocates under the growing body, where a pointer
    // would not.
    const size_t at = out.size();
    out.push_back(0);
    out.push_back(0);
    out.push_back(class_num);
    out.push_back(c_type);
    return at;
}

// To be called once the body is complete and before the next object begins, since the length runs
// to the end of out. One label gives 4 + 4 = 8, stored as 00 08.
void end_object(std::vector<uint8_t>& out, size_t at)
{
    const size_t length = out.size() - at;
    out[at] = static_cast<uint8_t>(length >> 8);
    out[at + 1] = static_cast<uint8_t>(length);
}

void encode_interface(std::vector<uint8_t>& out, const interface_info& in)
{
    // A name is printable and shorter than the sub-object's 64 bytes.
    const std::string name = in.name.substr(0, name_limit - 1);
    // The bits must match what is written below, and in that order, as the index, address and MTU
    // carry no tags. Outgoing (2) with an index and a name gives 0x80 + 0x08 + 0x02 = 0x8A.
    uint8_t c_type = static_cast<uint8_t>(static_cast<uint8_t>(in.role) << 6);
    if (in.ifindex) c_type |= has_ifindex;
    if (in.address) c_type |= has_address;
    if (!name.empty()) c_type |= has_name;
    if (in.mtu) c_type |= has_mtu;
    const size_t at = begin_object(out, class_interface, c_type);
    if (in.ifindex) put_u32(out, *in.ifindex);
    if (in.address) {
        put_u32(out, static_cast<uint32_t>(in.address->v6 ? afi_ipv6 : afi_ipv4) << 16);
        out.insert(out.end(), in.address->bytes.begin(),
                   in.address->bytes.begin() + (in.address->v6 ? 16 : 4));
    }
    if (!name.empty()) {
        // The size counts its own octet and is rounded up to a multiple of 4: "eth0" gives (4 + 1
        // + 3) / 4 * 4 = 8, which is the octet, four letters and three zeros.
        const size_t size = (name.size() + 1 + 3) / 4 * 4;
        out.push_back(static_cast<uint8_t>(size));
        out.insert(out.end(), name.begin(), name.end());
        out.resize(out.size() + size - 1 - name.size(), 0);
    }
    if (in.mtu) put_u32(out, *in.mtu);
    end_object(out, at);
}

}  // namespace

// The pointer leads into interfaces, so it holds only while that vector is unchanged. The first
// match wins.
const interface_info* icmp_extensions::incoming() const
{
    for (const interface_info& i : interfaces)
        if (i.role == interface_role::incoming) return &i;
    return nullptr;
}

bool parse_mpls_object(const uint8_t* body, size_t length, std::vector<mpls_label>& out)
{
    // Refused before anything is added, so a false return leaves out as it was.
    if (length == 0 || length % 4 != 0) return false;
    const bytes_view bytes(body, length);
    for (size_t at = 0; at < length && out.size() < mpls_limit; at += 4) {
        // 0x00010140 splits into label 16, traffic class 0, bottom of stack set and TTL 64.
        const uint32_t entry = bytes.u32(at);
        out.push_back({entry >> 12, static_cast<uint8_t>(entry >> 9 & 0x7), (entry >> 8 & 1) != 0,
                       static_cast<uint8_t>(entry)});
    }
    return true;
}

bool parse_interface_object(uint8_t c_type, const uint8_t* body, size_t length,
                            interface_info& out)
{
    const bytes_view bytes(body, length);
    // Filled apart from out, which a false return therefore leaves untouched.
    interface_info found;
    found.role = static_cast<interface_role>(c_type >> 6);
    size_t at = 0;
    if (c_type & has_ifindex) {
        if (!bytes.has(at, 4)) return false;
        found.ifindex = bytes.u32(at);
        at += 4;
    }
    if (c_type & has_address) {
        if (!bytes.has(at, 4)) return false;
        const uint16_t afi = bytes.u16(at);
        const size_t size = afi == afi_ipv4 ? 4 : afi == afi_ipv6 ? 16 : 0;
        // An unknown family has no known size, so the start of the next sub-object is lost and the
        // whole object is refused.
        if (size == 0 || !bytes.has(at + 4, size)) return false;
        found.address = afi == afi_ipv4 ? ip_address::ipv4(bytes.address(at + 4))
                                        : ip_address::ipv6(bytes.at(at + 4));
        at += 4 + size;
    }
    if (c_type & has_name) {
        if (!bytes.has(at, 1)) return false;
        const size_t size = bytes.u8(at);
        if (size < 4 || size > name_limit || size % 4 != 0 || !bytes.has(at, size)) return false;
        found.name = printable_name(bytes.at(at + 1), size - 1);
        at += size;
    }
    if (c_type & has_mtu) {
        if (!bytes.has(at, 4)) return false;
        found.mtu = bytes.u32(at);
        at += 4;
    }
    // Bytes left over mean that the C-Type and the body disagree; the object then goes to others.
    if (at != length) return false;
    out = found;
    return true;
}

icmp_extensions parse_icmp_extensions(const uint8_t* message, size_t length, bool ipv6)
{
    icmp_extensions out;
    if (message == nullptr) return out;
    const bytes_view bytes(message, length);
    const size_t at = structure_offset(bytes, length, ipv6);
    if (at == 0) return out;
    const bytes_view structure = bytes.from(at);
    const size_t size = length - at;
    // structure_offset tests the version only in the 128-byte case; this covers a structure found
    // by its stated length.
    if (structure.u8(0) >> 4 != extension_version) return out;
    // A zero checksum says the sender did not compute one.
    if (structure.u16(2) != 0 && !checksum_valid(structure, size)) return out;
    return parse_extension_objects(structure.at(extension_header_length),
                                   size - extension_header_length);
}

icmp_extensions parse_extension_objects(const uint8_t* objects, size_t length)
{
    icmp_extensions out;
    if (objects == nullptr) return out;
    const bytes_view all(objects, length);
    // Each accepted length is at least 4, so the offset moves on every time and the loop ends. One
    // to three bytes left at the end are ignored.
    for (size_t offset = 0; all.has(offset, object_header_length);) {
        const uint16_t object_length = all.u16(offset);
        // A length that does not cover its own header, or runs past the
        // message, leaves nothing after it to trust.
        if (object_length < object_header_length || !all.has(offset, object_length)) {
            if (out.others.size() < other_limit)
                out.others.push_back({all.u8(offset + 2), all.u8(offset + 3), object_length});
            break;
        }
        add_object(out, all.u8(offset + 2), all.u8(offset + 3), all.from(offset), object_length);
        offset += object_length;
    }
    return out;
}

// Objects in others are left out. With no labels or interfaces the text is empty, which
// parse_extension_objects_hex answers with false.
std::string extension_objects_hex(const icmp_extensions& found)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : encode_extension_objects(found)) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

bool parse_extension_objects_hex(std::string_view hex, icmp_extensions& out)
{
    // The largest interface object takes 4 + 4 + 20 + 64 + 4 = 96 bytes. Four of them and a
    // 68-byte label object make 452 bytes, or 904 digits, well inside the limit.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > hex_limit) return false;
    std::vector<uint8_t> objects;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        objects.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    // True tells only that the text was whole hex; objects that do not parse are found in others.
    out = parse_extension_objects(objects.data(), objects.size());
    return true;
}

std::vector<uint8_t> encode_extension_objects(const icmp_extensions& found)
{
    std::vector<uint8_t> out;
    if (!found.mpls.empty()) {
        const size_t at = begin_object(out, class_mpls, c_type_mpls_incoming);
        // Labels read from several objects come out as one, in the order they were read.
        for (const mpls_label& l : found.mpls)
            put_u32(out, l.label << 12 | (l.tc & 7u) << 9 | (l.s ? 1u : 0u) << 8 | l.ttl);
        end_object(out, at);
    }
    for (const interface_info& in : found.interfaces) encode_interface(out, in);
    return out;
}
