/*
 * Turns CSV lines of address ranges into one compact binary table and searches that table in
 * place. add_csv collects the parsed rows; file sorts them, removes overlaps and writes the
 * header, the IPv4 index, the IPv4 and IPv6 ranges, the organisations and the names, in that
 * order. asn_table::open checks the total size and points into the caller's bytes, which must
 * outlive the table. The searches rely on the sorted, disjoint ranges that file writes, so writer
 * and reader have to change together.
 */
#include "asn_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Holds zero bytes, so it is written and compared by its size, never as a C string.
constexpr char magic[8] = {'P', 'F', 'A', 'S', 'N', '\0', '\0', '\2'};
// The 8 magic bytes and four 32-bit numbers: the IPv4, IPv6 and organisation counts, and the
// length of the names.
constexpr size_t header_bytes = 24;
// One entry per value of the top 16 bits of an IPv4 address, and one after.
constexpr size_t v4_index_entries = 65537;
constexpr size_t v4_index_bytes = v4_index_entries * 4;
// First address, last address and organisation index, 4 bytes each.
constexpr size_t v4_entry_bytes = 12;
// Two 16-byte addresses and a 4-byte organisation index.
constexpr size_t v6_entry_bytes = 36;
// AS number, then offset and length of the name within the names block.
constexpr size_t organisation_bytes = 12;

// --- CSV fields

// Splits a CSV line into its fields; a quoted field may hold commas and ""
// for a quote. False, with the reason, for a quote that is not closed or
// text after a closing quote.
bool split_fields(std::string_view line, std::vector<std::string>& fields, std::string& reason)
{
    fields.clear();
    size_t at = 0;
    // Each pass reads one field, even an empty one, so "a," gives two fields and an empty line
    // gives one.
    while (true) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            ++at;
            while (true) {
                if (at >= line.size()) {
                    reason = "a quote is not closed";
                    return false;
                }
                if (line[at] == '"') {
                    // A doubled quote is one quote of the text: "A ""B"" C" in quotes reads as A
                    // "B" C.
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
            if (at < line.size() && line[at] != ',') {
                reason = "text after a closing quote";
                return false;
            }
        } else {
            const size_t end = std::min(line.find(',', at), line.size());
            field.assign(line.substr(at, end - at));
            at = end;
        }
        fields.push_back(std::move(field));
        if (at >= line.size())
            return true;
        ++at;  // the comma
    }
}

// Structure of UTF-8: lead and continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, so leaving them out here spares two-byte
        // sequences the check at the end.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else
            return false;
        // Tested before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Dotted-decimal IPv4 as inet_pton reads it (four decimals of 0 to 255,
// no leading zeros), in a fraction of its time: every answer of a trace is
// looked up.
bool parse_dotted(const char* text, std::array<uint8_t, 16>& out)
{
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.')
            return false;
        if (*text < '0' || *text > '9')
            return false;
        unsigned value = 0;
        int digits = 0;
        for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
            // Refuses a fourth digit, and any digit after a leading zero: "0" passes, "01" does
            // not. At most three digits also keep `value` from overflowing.
            if (digits == 3 || (digits == 1 && value == 0))
                return false;
            value = value * 10 + static_cast<unsigned>(*text - '0');
        }
        if (value > 255)
            return false;
        out[part] = static_cast<uint8_t>(value);
    }
    return *text == '\0';
}

bool parse_address(const char* text, bool v6, std::array<uint8_t, 16>& out)
{
    // An IPv4 address fills only the first 4 bytes; the zeros after them let whole arrays be
    // compared for either kind.
    out.fill(0);
    return v6 ? inet_pton(AF_INET6, text, out.data()) == 1 : parse_dotted(text, out);
}

bool parse_number(const std::string& text, uint32_t& number)
{
    // The largest 32-bit number has 10 digits, and any 10 digits fit the 64-bit value, so the
    // range can be tested after the loop.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return false;
    number = static_cast<uint32_t>(value);
    return true;
}

// --- table bytes

void put_u32(std::string& out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order; u32_at reads it back the same way.
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t u32_at(const uint8_t* p)
{
    // Put together byte by byte, so `p` needs no alignment.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t v4_number(const std::array<uint8_t, 16>& address)
{
    return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
           static_cast<uint32_t>(address[2]) << 8 | address[3];
}

// The address after `address` (network order), false when there is none.
bool next_address(std::array<uint8_t, 16>& address, size_t length)
{
    for (size_t i = length; i-- > 0;)
        if (++address[i] != 0)
            return true;
    return false;
}

}  // namespace

// On failure `row` may be partly filled, so the caller has to drop it. The first address decides
// the kind, and the second must parse as the same kind.
bool parse_asn_csv_line(std::string_view line, asn_csv_row& row, std::string& reason)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::vector<std::string> fields;
    if (!split_fields(line, fields, reason))
        return false;
    if (fields.size() != 4) {
        reason = "4 fields expected, " + std::to_string(fields.size()) + " found";
        return false;
    }
    row.v6 = fields[0].find(':') != std::string::npos;
    if (!parse_address(fields[0].c_str(), row.v6, row.first)) {
        reason = "not an address: " + fields[0];
        return false;
    }
    if (!parse_address(fields[1].c_str(), row.v6, row.last)) {
        reason = "not an address of the first one's kind: " + fields[1];
        return false;
    }
    if (row.last < row.first) {
        reason = "the last address comes before the first";
        return false;
    }
    // Zero is refused because a lookup result with number 0 means that nothing was found.
    if (!parse_number(fields[2], row.number) || row.number == 0) {
        reason = "not an AS number: " + fields[2];
        return false;
    }
    if (!is_utf8(fields[3])) {
        reason = "organisation is not UTF-8";
        return false;
    }
    row.organisation = std::move(fields[3]);
    return true;
}

void asn_table_builder::add_csv(std::string_view text, const std::string& source,
                                std::vector<asn_csv_note>& notes)
{
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines are counted too, so the notes give the line numbers of the source file.
        ++line_number;
        if (line.empty() || line == "\r")
            continue;
        pending item;
        std::string reason;
        if (!parse_asn_csv_line(line, item.row, reason)) {
            notes.push_back({source, line_number, reason + ": line skipped"});
            continue;
        }
        item.source = source;
        item.line = line_number;
        rows_.push_back(std::move(item));
    }
}

std::string asn_table_builder::file(std::vector<asn_csv_note>& notes) const
{
    // Sorts pointers, not rows; they stay valid because rows_ does not change during this call.
    std::vector<const pending*> order;
    order.reserve(rows_.size());
    for (const pending& item : rows_)
        order.push_back(&item);
    // IPv4 before IPv6, each by first address.
    std::stable_sort(order.begin(), order.end(), [](const pending* a, const pending* b) {
        if (a->row.v6 != b->row.v6)
            return !a->row.v6;
        // The sort is stable, so of two ranges with the same start the one read first comes first
        // and wins the overlap below.
        return a->row.first < b->row.first;
    });

    std::string v4, v6, organisations, names;
    std::vector<uint32_t> v4_firsts;
    uint32_t v4_count = 0, v6_count = 0, organisation_count = 0;
    std::unordered_map<std::string, uint32_t> organisation_index;
    const pending* previous = nullptr;
    for (const pending* item : order) {
        const asn_csv_row& row = item->row;
        std::array<uint8_t, 16> first = row.first;
        if (previous != nullptr && previous->row.v6 == row.v6 && first <= previous->row.last) {
            const size_t length = row.v6 ? 16 : 4;
            std::array<uint8_t, 16> after = previous->row.last;
            const std::string where =
                " of " + previous->source + " line " + std::to_string(previous->line);
            if (!next_address(after, length) || after > row.last) {
                notes.push_back(
                    {item->source, item->line, "inside the range" + where + ": line skipped"});
                continue;
            }
            first = after;
            notes.push_back(
                {item->source, item->line,
                 "starts inside the range" + where + ": kept from the address after it"});
        }
        // Skipped rows never get here, so `previous` is the kept range that reaches furthest, and
        // comparing with it alone finds every overlap.
        previous = item;

        // The number holds only digits, so the first zero byte always ends it. The same number
        // under another name gets an entry of its own.
        const std::string key = std::to_string(row.number) + '\0' + row.organisation;
        auto found = organisation_index.find(key);
        if (found == organisation_index.end()) {
            found = organisation_index.emplace(key, organisation_count++).first;
            put_u32(organisations, row.number);
            // The offset is the length of the names so far, so it must be written before the name
            // is appended.
            put_u32(organisations, static_cast<uint32_t>(names.size()));
            put_u32(organisations, static_cast<uint32_t>(row.organisation.size()));
            names += row.organisation;
        }
        if (row.v6) {
            v6.append(reinterpret_cast<const char*>(first.data()), 16);
            v6.append(reinterpret_cast<const char*>(row.last.data()), 16);
            put_u32(v6, found->second);
            ++v6_count;
        } else {
            // Uses the trimmed start, as the entry does, so that the index agrees with the ranges
            // written.
            v4_firsts.push_back(v4_number(first));
            put_u32(v4, v4_number(first));
            put_u32(v4, v4_number(row.last));
            put_u32(v4, found->second);
            ++v4_count;
        }
    }

    std::string out(magic, sizeof magic);
    out.reserve(header_bytes + v4_index_bytes + v4.size() + v6.size() + organisations.size() +
                names.size());
    put_u32(out, v4_count);
    put_u32(out, v6_count);
    put_u32(out, organisation_count);
    put_u32(out, static_cast<uint32_t>(names.size()));
    // The ranges are sorted, so one sweep finds where each /16 starts.
    size_t range = 0;
    for (uint64_t top = 0; top < v4_index_entries; ++top) {
        while (range < v4_firsts.size() && v4_firsts[range] < top << 16)
            ++range;
        put_u32(out, static_cast<uint32_t>(range));
    }
    out += v4;
    out += v6;
    out += organisations;
    out += names;
    return out;
}

bool asn_table::open(const uint8_t* data, size_t size, std::string& error)
{
    *this = asn_table();
    // The size comes first, so that the magic and the four numbers are read only from bytes that
    // exist.
    if (size < header_bytes || std::memcmp(data, magic, sizeof magic) != 0) {
        error = "not an AS table file";
        return false;
    }
    // Held in 64 bits so that the products below cannot wrap around.
    const uint64_t v4 = u32_at(data + 8), v6 = u32_at(data + 12);
    const uint64_t organisations = u32_at(data + 16), names = u32_at(data + 20);
    const uint64_t expected = header_bytes + v4_index_bytes + v4 * v4_entry_bytes +
                              v6 * v6_entry_bytes + organisations * organisation_bytes + names;
    // An exact match refuses both cut-off files and extra bytes, and keeps the block pointers set
    // below within the data. What the entries contain is checked as they are used.
    if (expected != size) {
        error = "AS table file of " + std::to_string(size) + " bytes, its header describes " +
                std::to_string(expected);
        return false;
    }
    data_ = data;
    v4_count_ = v4;
    v6_count_ = v6;
    organisation_count_ = organisations;
    name_bytes_ = names;
    v4_index_ = data + header_bytes;
    v4_ = v4_index_ + v4_index_bytes;
    v6_ = v4_ + v4 * v4_entry_bytes;
    organisations_ = v6_ + v6 * v6_entry_bytes;
    names_ = organisations_ + organisations * organisation_bytes;
    return true;
}

asn_match asn_table::organisation(uint32_t index) const
{
    if (index >= organisation_count_)
        return {};
    const uint8_t* entry = organisations_ + size_t{index} * organisation_bytes;
    const size_t offset = u32_at(entry + 4), length = u32_at(entry + 8);
    // Compared by subtraction, after the offset has passed its own test, so neither side can wrap.
    if (offset > name_bytes_ || length > name_bytes_ - offset)
        return {};
    // The name is a view into the table's bytes, not a copy, and is valid only as long as they
    // are.
    return {u32_at(entry),
            std::string_view(reinterpret_cast<const char*>(names_ + offset), length)};
}

asn_match asn_table::find_v4(uint32_t address) const
{
    // The first range that starts after the address; the one before it is
    // the only one that can hold it. The index names the ranges that start
    // under the address's top 16 bits, so the search begins among a few
    // (an index that does not fit the ranges can only mislead the search,
    // never move it outside them).
    const size_t top = address >> 16;
    size_t high = std::min<size_t>(u32_at(v4_index_ + (top + 1) * 4), v4_count_);
    size_t low = std::min<size_t>(u32_at(v4_index_ + top * 4), high);
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (u32_at(v4_ + middle * v4_entry_bytes) <= address)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return {};
    const uint8_t* entry = v4_ + (low - 1) * v4_entry_bytes;
    // The last address belongs to the range; anything beyond it lies in a gap between ranges.
    if (address > u32_at(entry + 4))
        return {};
    return organisation(u32_at(entry + 8));
}

asn_match asn_table::find_v6(const std::array<uint8_t, 16>& address) const
{
    // IPv6 has no index, so the search covers all its ranges.
    size_t low = 0, high = v6_count_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        // Addresses are stored in network order, so comparing bytes gives the same order as the
        // builder's sort.
        if (std::memcmp(v6_ + middle * v6_entry_bytes, address.data(), 16) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return {};
    const uint8_t* entry = v6_ + (low - 1) * v6_entry_bytes;
    if (std::memcmp(address.data(), entry + 16, 16) > 0)
        return {};
    return organisation(u32_at(entry + 32));
}

asn_match asn_table::find(const char* text) const
{
    if (data_ == nullptr || text == nullptr)
        return {};
    std::array<uint8_t, 16> address{};
    // A colon decides the kind, as it does for the CSV rows.
    const bool v6 = std::strchr(text, ':') != nullptr;
    if (!parse_address(text, v6, address))
        return {};
    return v6 ? find_v6(address) : find_v4(v4_number(address));
}
