// Checked reading of a saved trace's JSON fields: each check throws
// bad_file with the reason, so that a file is taken whole or refused.
#include "trace_file_fields.h"

#include <cmath>

#include "ip_address.h"

namespace trace_file_fields {

namespace {

// Both limits let the exact number pass: a stack of 16 labels is read and one of 17 refused, and a
// name of 63 bytes is read and one of 64 refused.
constexpr size_t max_labels = 16;
constexpr size_t max_interface_name = 63;

}  // namespace

void fail(const std::string& reason) { throw bad_file(reason); }

// Since each named key is known to be there, comparing the sizes is enough to catch any other
// field: four names and no optional ones means an object of exactly four fields.
void expect_keys(const json& j, std::initializer_list<const char*> keys, const char* what_it_is,
                 size_t optional)
{
    if (!j.is_object()) fail(std::string(what_it_is) + " is not an object");
    for (const char* key : keys)
        if (!j.contains(key)) fail(std::string(what_it_is) + " has no \"" + key + "\"");
    if (j.size() != keys.size() + optional) fail(std::string(what_it_is) + " has unknown fields");
}

// A missing key would throw the JSON library's own exception here, not bad_file, so the key's
// presence is checked before this is called.
const json& field(const json& j, const char* key) { return j.at(key); }

wxString text_of(const json& j, const char* key)
{
    const json& v = field(j, key);
    if (!v.is_string()) fail(std::string("\"") + key + "\" is not text");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > trace_file_max_text) fail(std::string("\"") + key + "\" is too long");
    return wxString::FromUTF8(s.data(), s.size());
}

std::string plain_text_of(const json& j, const char* key)
{
    return text_of(j, key).utf8_string();
}

// The type is tested first, so 5.0 or "5" is refused rather than converted. The unsigned test
// comes before the signed read because a value such as 18446744073709551615 would turn into -1
// there. `high` must not be negative, as it is cast to unsigned.
int64_t whole_of(const json& j, const char* key, int64_t low, int64_t high)
{
    const json& v = field(j, key);
    if (!v.is_number_integer()) fail(std::string("\"") + key + "\" is not a whole number");
    // A value above the signed range is out of range too.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(high))
        fail(std::string("\"") + key + "\" is out of range");
    const int64_t n = v.get<int64_t>();
    if (n < low || n > high) fail(std::string("\"") + key + "\" is out of range");
    return n;
}

// Whole numbers are taken as well, so 1 reads as 1.0. NaN compares false with both bounds and
// would slip past them without the isfinite test.
double number_of(const json& j, const char* key, double low, double high)
{
    const json& v = field(j, key);
    if (!v.is_number()) fail(std::string("\"") + key + "\" is not a number");
    const double n = v.get<double>();
    if (!std::isfinite(n) || n < low || n > high) fail(std::string("\"") + key + "\" is out of range");
    return n;
}

bool flag_of(const json& j, const char* key)
{
    const json& v = field(j, key);
    if (!v.is_boolean()) fail(std::string("\"") + key + "\" is not true or false");
    return v.get<bool>();
}

wxString address_of(const json& j, const char* key, bool may_be_empty)
{
    const wxString text = text_of(j, key);
    if (text.empty() && may_be_empty) return text;
    // The length is tested first, so the parser sees only short text. The caller gets the text as
    // the file has it, not one rebuilt from the parsed address.
    if (text.size() > 45 || !parse_address(text.utf8_string()))
        fail(std::string("\"") + key + "\" is no IP address");
    return text;
}

// Null means not known, which stays distinct from a saved 0. The cast loses nothing as long as
// `high` fits in 32 bits.
std::optional<uint32_t> known_whole(const json& j, const char* key, int64_t high)
{
    if (field(j, key).is_null()) return std::nullopt;
    return static_cast<uint32_t>(whole_of(j, key, 0, high));
}

static void read_interface(const json& in, interface_info& out)
{
    expect_keys(in, {"name", "ifindex", "address", "mtu"}, "an interface");
    out.name = plain_text_of(in, "name");
    if (out.name.size() > max_interface_name) fail("an interface's name is too long");
    // Bytes from 0x80 up are refused whether char is signed (they are negative, below 0x20) or
    // unsigned (they are above 0x7F).
    for (char c : out.name)
        if (c < 0x20 || c >= 0x7F) fail("an interface's name is not printable");
    out.ifindex = known_whole(in, "ifindex", 4294967295LL);
    if (!field(in, "address").is_null())
        out.address = parse_address(address_of(in, "address").utf8_string());
    out.mtu = known_whole(in, "mtu", 4294967295LL);
    if (out.empty()) fail("an interface says nothing");
}

static void read_labels(const json& stack, std::vector<mpls_label>& out)
{
    if (!stack.is_array() || stack.empty() || stack.size() > max_labels)
        fail("\"mpls\" is not a label stack");
    for (const json& l : stack) {
        expect_keys(l, {"label", "tc", "s", "ttl"}, "a label");
        // The ranges are the widths of an MPLS label entry's fields, 20, 3 and 8 bits, so the
        // narrowing casts keep each value: the largest label is 1048575.
        out.push_back({static_cast<uint32_t>(whole_of(l, "label", 0, (1 << 20) - 1)),
                       static_cast<uint8_t>(whole_of(l, "tc", 0, 7)), flag_of(l, "s"),
                       static_cast<uint8_t>(whole_of(l, "ttl", 0, 255))});
    }
}

// The count is meant for expect_keys as its `optional`: an answer with labels but no interface
// gives 1, and one field more than the named keys is then accepted.
size_t read_extensions(const json& j, hop_record& a)
{
    size_t present = 0;
    if (j.contains("interface")) {
        read_interface(field(j, "interface"), a.interface);
        ++present;
    }
    if (j.contains("mpls")) {
        read_labels(field(j, "mpls"), a.mpls);
        ++present;
    }
    return present;
}

}  // namespace trace_file_fields
