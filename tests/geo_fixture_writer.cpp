/*
 * Turns one list of networks into two kinds of binary city database, a legacy GeoIP file and a
 * MaxMind DB file, each assembled in memory and written in one go. Both writers first build the
 * same address tree, whose leaves hold indexes into the entry list. They then encode the records,
 * noting the offset of each, because the tree comes first in the file and its leaves must already
 * point at them. The record area follows the tree, and the node count goes in at the end, where a
 * reader needs it to tell node numbers from record pointers.
 */
#include "geo_fixture_writer.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace {

// A binary search tree over the address bits, most significant first. A
// child is another node, nothing, or the index of an entry.
struct tree_node {
    // The kind decides how the number in child is read: a position in the node vector, an index
    // into the entries, or nothing.
    enum kind { none, node, leaf };
    kind child_kind[2] = {none, none};
    uint32_t child[2] = {0, 0};
};

// Node 0 is the root. Prefixes must be at least 1 bit long and must not overlap: a later entry
// replaces whatever leaf or subtree lies on its path.
std::vector<tree_node> build_tree(const std::vector<geo_fixture_entry>& entries)
{
    std::vector<tree_node> nodes(1);
    for (uint32_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        uint32_t at = 0;
        for (int depth = 0; depth < entry.prefix_length; ++depth) {
            const int bit = (entry.network >> (31 - depth)) & 1;
            if (depth == entry.prefix_length - 1) {
                nodes[at].child_kind[bit] = tree_node::leaf;
                nodes[at].child[bit] = index;
            } else {
                if (nodes[at].child_kind[bit] != tree_node::node) {
                    nodes[at].child_kind[bit] = tree_node::node;
                    // The new node's index is the size before it is appended. Nodes are linked by
                    // index because appending may move the vector.
                    nodes[at].child[bit] = static_cast<uint32_t>(nodes.size());
                    nodes.emplace_back();
                }
                at = nodes[at].child[bit];
            }
        }
    }
    return nodes;
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so false covers that case too.
    return static_cast<bool>(out);
}

// --- Legacy GeoIP city file -------------------------------------------------

void put_le24(std::string& out, uint32_t value)
{
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

int legacy_country_index(const std::string& code)
{
    static const std::map<std::string, int> indexes = {{"US", 225}, {"DE", 56}, {"GB", 77}, {"AU", 16}};
    const auto found = indexes.find(code);
    return found == indexes.end() ? -1 : found->second;
}

std::string latin1_from_utf8(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xc2 || c == 0xc3) && i + 1 < text.size()) {
            // Two-byte sequences led by C2 or C3 cover exactly U+0080 to U+00FF: C3 BC gives (3 <<
            // 6) | 3C = FC, the u with diaeresis.
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3f)));
        } else {
            // Applies per byte, so a three-byte character becomes three question marks.
            out.push_back('?');
        }
    }
    return out;
}

std::string legacy_record(const geo_fixture_entry& entry, int country)
{
    std::string record;
    record.push_back(static_cast<char>(country));
    record.push_back('\0');  // region
    record += latin1_from_utf8(entry.city);
    record.push_back('\0');
    record.push_back('\0');  // postal code
    // Adding 180 keeps the stored number non-negative: latitude -33.8688 becomes 1461312. The
    // largest value, 3600000, fits in 24 bits.
    put_le24(record, static_cast<uint32_t>(std::lround((entry.latitude + 180.0) * 10000.0)));
    put_le24(record, static_cast<uint32_t>(std::lround((entry.longitude + 180.0) * 10000.0)));
    if (entry.country == "US") put_le24(record, 0);  // metro code and area code
    return record;
}

}  // namespace

uint32_t ipv4_number(const char* dotted)
{
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return ntohl(address.s_addr);
}

bool write_legacy_city_file(const std::string& path, const std::vector<geo_fixture_entry>& entries)
{
    const std::vector<tree_node> nodes = build_tree(entries);
    const auto segments = static_cast<uint32_t>(nodes.size());

    // Record offset 0 would read as "no record", so the area starts with a
    // byte of padding.
    std::string records(1, '\0');
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries) {
        const int country = legacy_country_index(entry.country);
        // An unknown country stops the work before the file is opened, so nothing is written.
        if (country < 0) return false;
        offsets.push_back(static_cast<uint32_t>(records.size()));
        records += legacy_record(entry, country);
    }
    // libGeoIP reads 50 bytes for every record.
    records.append(64, '\0');

    std::string file;
    for (const auto& node : nodes) {
        for (int side = 0; side < 2; ++side) {
            // A value below the node count is a node, an equal one means no entry, and a larger
            // one is a record. With 40 nodes, a record at offset 1 is stored as 41.
            uint32_t value = segments;
            if (node.child_kind[side] == tree_node::node) value = node.child[side];
            if (node.child_kind[side] == tree_node::leaf) value = segments + offsets[node.child[side]];
            put_le24(file, value);
        }
    }
    file += records;
    // The reader finds the edition and node count by searching back from the end of the file for
    // these three bytes.
    file += "\xff\xff\xff";
    file.push_back(2);  // city edition, revision 1
    put_le24(file, segments);
    return write_file(path, file);
}

// --- MaxMind DB ---------------------------------------------------------------

namespace {

enum mmdb_type {
    utf8_string = 2, double_type = 3, uint16_type = 5, uint32_type = 6, map_type = 7,
    uint64_type = 9, array_type = 11, float_type = 15
};

// The first byte holds the type in its top three bits and the size in the lower five: a six-byte
// string gives 0x46.
std::string control(int type, size_t size)
{
    std::string out;
    // Types above 7 leave these bits zero and put type - 7 in the next byte, ahead of any size
    // bytes; an array stores 4 there.
    const int stored = type <= 7 ? type : 0;
    auto first = static_cast<unsigned char>(stored << 5);
    std::string size_bytes;
    if (size < 29) {
        first |= static_cast<unsigned char>(size);
    } else if (size < 29 + 256) {
        first |= 29;
        size_bytes.push_back(static_cast<char>(size - 29));
    } else {
        first |= 30;
        // Two size bytes reach up to 65820; a size of 300 is stored as 30, then 0 and 15.
        const size_t rest = size - 285;
        size_bytes.push_back(static_cast<char>(rest >> 8));
        size_bytes.push_back(static_cast<char>(rest & 0xff));
    }
    out.push_back(static_cast<char>(first));
    if (type > 7) out.push_back(static_cast<char>(type - 7));
    return out + size_bytes;
}

std::string big_endian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

std::string text(const std::string& value) { return control(utf8_string, value.size()) + value; }
std::string uint_value(int type, uint64_t value, int bytes)
{
    return control(type, bytes) + big_endian(value, bytes);
}

std::string double_value(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return control(double_type, 8) + big_endian(bits, 8);
}

std::string float_value(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return control(float_type, 4) + big_endian(bits, 4);
}

using fields = std::vector<std::pair<std::string, std::string>>;

std::string map_value(const fields& pairs)
{
    // The size of a map counts its pairs, not bytes. Values arrive already encoded; only keys are
    // encoded here.
    std::string out = control(map_type, pairs.size());
    for (const auto& [key, value] : pairs) out += text(key) + value;
    return out;
}

std::string mmdb_record(const geo_fixture_entry& entry, bool flat)
{
    if (flat) {
        return map_value({{"city", text(entry.city)},
                          {"country_code", text(entry.country)},
                          {"latitude", float_value(static_cast<float>(entry.latitude))},
                          {"longitude", float_value(static_cast<float>(entry.longitude))},
                          {"state1", text("")}});
    }
    fields top;
    // An empty name leaves out the whole city branch, whereas the flat layout keeps an empty
    // string.
    if (!entry.city.empty()) top.push_back({"city", map_value({{"names", map_value({{"en", text(entry.city)}})}})});
    top.push_back({"country", map_value({{"iso_code", text(entry.country)}})});
    top.push_back({"location", map_value({{"latitude", double_value(entry.latitude)},
                                          {"longitude", double_value(entry.longitude)}})});
    return map_value(top);
}

// The record size of 24 bits must match the three bytes written per child, since the reader
// computes the tree's length from it and the node count.
std::string metadata(uint32_t node_count)
{
    return map_value({{"binary_format_major_version", uint_value(uint16_type, 2, 2)},
                      {"binary_format_minor_version", uint_value(uint16_type, 0, 2)},
                      {"build_epoch", uint_value(uint64_type, 1700000000, 8)},
                      {"database_type", text("PathFinch-Test-City")},
                      {"description", map_value({{"en", text("PathFinch test fixture")}})},
                      {"ip_version", uint_value(uint16_type, 4, 2)},
                      {"languages", control(array_type, 1) + text("en")},
                      {"node_count", uint_value(uint32_type, node_count, 4)},
                      {"record_size", uint_value(uint16_type, 24, 2)}});
}

}  // namespace

bool write_mmdb_city_file(const std::string& path, const std::vector<geo_fixture_entry>& entries,
                          bool flat)
{
    const std::vector<tree_node> nodes = build_tree(entries);
    const auto node_count = static_cast<uint32_t>(nodes.size());

    std::string data;
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries) {
        offsets.push_back(static_cast<uint32_t>(data.size()));
        data += mmdb_record(entry, flat);
    }

    std::string file;
    for (const auto& node : nodes) {
        for (int side = 0; side < 2; ++side) {
            uint32_t value = node_count;
            if (node.child_kind[side] == tree_node::node) value = node.child[side];
            // Data pointers count from the end of the 16-byte separator.
            if (node.child_kind[side] == tree_node::leaf)
                value = node_count + 16 + offsets[node.child[side]];
            file += big_endian(value, 3);
        }
    }
    // These 16 bytes are the ones added to each leaf value; the two must agree or every record
    // pointer shifts.
    file.append(16, '\0');
    file += data;
    file += std::string("\xab\xcd\xef" "MaxMind.com");
    file += metadata(node_count);
    return write_file(path, file);
}
