// Fuzz target for the CSV file. The input is cut into text fields that
// become the host names, cities, owners and country codes of a trace's
// records; the oracle parses the file back as RFC 4180 says and requires
// every record to come back as one line of seven fields with its values,
// and no cell that a spreadsheet would run as a formula.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv_export.h"
#include "fuzz_fields.h"
#include "text_oracles.h"

namespace {

std::string utf8(const wxString& value)
{
    const wxScopedCharBuffer bytes = value.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// What a cell holds once read: the value, with the apostrophe that keeps a
// formula-like value text.
std::string cell_of(const wxString& value)
{
    const std::string bytes = utf8(value);
    return oracle::formula_cell(bytes) ? "'" + bytes : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<wxString> fields = fuzz::fields_of(data, size);
    constexpr int count = 4;
    hop_record records[count];
    for (int k = 0; k < count; ++k) {
        records[k].hop = k;
        records[k].address = wxString::Format("198.51.100.%d", k);
        records[k].host_name = fuzz::field(fields, 4 * k);
        records[k].location.country_code = fuzz::field(fields, 4 * k + 1);
        records[k].location.city = fuzz::field(fields, 4 * k + 2);
        records[k].owner = fuzz::field(fields, 4 * k + 3);
        records[k].rtt_ms = size > 0 ? data[size - 1] * 0.25 * k : 0.0;
    }
    const std::string text = csv_text(records, count);

    std::vector<oracle::csv_row> rows;
    fuzz::require(oracle::parse_csv(text, rows));
    fuzz::require(rows.size() == count + 1);
    fuzz::require(rows[count] == oracle::csv_row{""});
    for (int k = 0; k < count; ++k) {
        const hop_record& r = records[k];
        fuzz::require(rows[k].size() == 7);
        fuzz::require(rows[k][0] == std::to_string(k));
        fuzz::require(rows[k][1] == utf8(r.address));
        fuzz::require(rows[k][2] == cell_of(r.host_name));
        fuzz::require(rows[k][3] == cell_of(r.location.country_code));
        fuzz::require(rows[k][4] == cell_of(r.location.city));
        fuzz::require(rows[k][5] == cell_of(r.owner));
        for (size_t i = 2; i <= 5; ++i) fuzz::require(!oracle::formula_cell(rows[k][i]));
    }
    return 0;
}
