// Autonomous system numbers of address ranges. The build reads the CSV
// rows of the AS database ("first,last,number,organisation", IPv4 or IPv6
// addresses, inclusive ranges) into a compact sorted table file that the
// program maps beside itself; a lookup is a binary search in that file's
// bytes, without copying them.
//
// Table file, all numbers little-endian:
//   "PFASN\0\0\2"  u32 v4 count  u32 v6 count  u32 organisation count
//   u32 name bytes
//   v4 index      65537 u32: for each value of an address's top 16 bits,
//                 the first v4 range that starts there or later; then the
//                 v4 count
//   v4 ranges     first u32, last u32, organisation u32  (sorted, disjoint)
//   v6 ranges     first [16], last [16] (network order), organisation u32
//   organisations number u32, name offset u32, name length u32
//   names         UTF-8, not terminated
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One row of the CSV.
struct asn_csv_row {
    bool v6 = false;
    std::array<uint8_t, 16> first{};  // network order; IPv4 in the first 4 bytes
    std::array<uint8_t, 16> last{};
    uint32_t number = 0;
    std::string organisation;
};

// Reads one CSV line (without its line end; a trailing CR is ignored). The
// organisation may be quoted, with "" for a quote inside. False, with the
// reason, for a line that cannot be used.
bool parse_asn_csv_line(std::string_view line, asn_csv_row& row, std::string& reason);

// A line the table left out, or a range it shortened, and why.
struct asn_csv_note {
    std::string source;  // name given with the text
    size_t line = 0;     // 1-based
    std::string reason;
};

class asn_table_builder {
public:
    // Adds every usable line of a CSV text. Lines that cannot be used are
    // reported to `notes`.
    void add_csv(std::string_view text, const std::string& source,
                 std::vector<asn_csv_note>& notes);
    // The table file. A range that starts inside the one before it keeps
    // only its part after that one (reported to `notes`), or is left out
    // when nothing remains.
    std::string file(std::vector<asn_csv_note>& notes) const;

private:
    struct pending {
        asn_csv_row row;
        std::string source;
        size_t line = 0;
    };
    std::vector<pending> rows_;
};

// What a lookup found: number 0 when no range holds the address. The name
// points into the table's bytes.
struct asn_match {
    uint32_t number = 0;
    std::string_view organisation;
};

// The table file's bytes, read in place; they must outlive the table.
class asn_table {
public:
    // False, with the reason, when the bytes are not a table file whose
    // parts fit them exactly.
    bool open(const uint8_t* data, size_t size, std::string& error);

    size_t v4_ranges() const { return v4_count_; }
    size_t v6_ranges() const { return v6_count_; }
    size_t organisations() const { return organisation_count_; }

    // v4: host order. v6: network order.
    asn_match find_v4(uint32_t address) const;
    asn_match find_v6(const std::array<uint8_t, 16>& address) const;
    // A dotted IPv4 or an IPv6 text; anything else matches nothing.
    asn_match find(const char* text) const;

private:
    asn_match organisation(uint32_t index) const;

    const uint8_t* data_ = nullptr;
    size_t v4_count_ = 0;
    size_t v6_count_ = 0;
    size_t organisation_count_ = 0;
    size_t name_bytes_ = 0;
    const uint8_t* v4_index_ = nullptr;
    const uint8_t* v4_ = nullptr;
    const uint8_t* v6_ = nullptr;
    const uint8_t* organisations_ = nullptr;
    const uint8_t* names_ = nullptr;
};
