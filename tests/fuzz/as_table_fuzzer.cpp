// Fuzz target for the AS table. The input is CSV rows, which the builder
// turns into a table file; the file must open, and the search must find an
// AS at the first and the last address of every row the reader accepted (a
// row shortened or left out for an overlap is covered by the range before
// it). Damaged table files are a unit test's: a table file is at least the
// 256 KB of its index.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asn_table.h"
#include "fuzz_fields.h"

namespace {

asn_match find_address(const asn_table& table, const asn_csv_row& row,
                       const std::array<uint8_t, 16>& address)
{
    if (row.v6)
        return table.find_v6(address);
    return table.find_v4(static_cast<uint32_t>(address[0]) << 24 |
                         static_cast<uint32_t>(address[1]) << 16 |
                         static_cast<uint32_t>(address[2]) << 8 | address[3]);
}

void build_from_csv(std::string_view text)
{
    asn_table_builder builder;
    std::vector<asn_csv_note> notes;
    builder.add_csv(text, "input", notes);
    const std::string bytes = builder.file(notes);
    asn_table table;
    std::string error;
    fuzz::require(table.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error));

    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        asn_csv_row row;
        std::string reason;
        if (parse_asn_csv_line(text.substr(start, end - start), row, reason)) {
            fuzz::require(find_address(table, row, row.first).number != 0);
            fuzz::require(find_address(table, row, row.last).number != 0);
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    build_from_csv(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
