// Fuzz target for the map page's commands and the location fill-in. The
// input is cut into text fields (address, country code, city, ...) and
// coordinates; the oracle reads every plot command back as JavaScript
// would and requires one call of plot with exactly the record's values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_fields.h"
#include "location.h"
#include "map_command.h"
#include "text_oracles.h"

namespace {

void check_plot(const hop_record& record)
{
    const wxString command = plot_command(record);
    const std::vector<wxString> expected = {
        record.address,
        wxString::Format("%d", record.hop + 1),
        record.location.country_code,
        record.location.city,
        map_coordinate_text(record.location.latitude),
        map_coordinate_text(record.location.longitude),
    };
    fuzz::require(oracle::plot_values(command) == expected);
    fuzz::require(plot_log_entry(command) == "Javascript command : " + command);
    // The page receives the command as UTF-8.
    fuzz::require(fuzz::survives_utf8(command));
}

float float_at(const uint8_t* data, size_t size, size_t offset)
{
    float value = 0.0f;
    if (offset + sizeof value <= size) std::memcpy(&value, data + offset, sizeof value);
    return value;
}

bool country_only(const hop_record& r)
{
    return !r.location.country_code.empty() && r.location.city.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<wxString> fields = fuzz::fields_of(data, size);

    hop_record single;
    single.hop = size > 0 ? data[0] % hop_capacity : 0;
    single.address = fuzz::field(fields, 0);
    single.location.country_code = fuzz::field(fields, 1);
    single.location.city = fuzz::field(fields, 2);
    single.location.latitude = float_at(data, size, 1);
    single.location.longitude = float_at(data, size, 5);
    check_plot(single);

    // A route: record k takes its country code and city from fields
    // 2k and 2k+1 (some of the texts repeat, so that neighbours share
    // countries), its coordinates from the input's bytes.
    hop_record hops[hop_capacity];
    for (int k = 0; k < hop_capacity; ++k) {
        hops[k].hop = k;
        hops[k].address = wxString::Format("192.0.2.%d", k);
        hops[k].location.country_code = fields[(2 * k) % fields.size()];
        hops[k].location.city = (k % 3 == 0) ? wxString() : fields[(2 * k + 1) % fields.size()];
        hops[k].location.latitude = float_at(data, size, 4 * k);
        hops[k].location.longitude = float_at(data, size, 4 * k + 2);
    }
    hop_record before[hop_capacity];
    for (int k = 0; k < hop_capacity; ++k) before[k] = hops[k];
    const std::vector<wxString> entries = fill_city_from_neighbours(hops);

    // Only country-only records change, each at most once (one log entry),
    // and only to a location with a city in the same country.
    fuzz::require(entries.size() <= static_cast<size_t>(hop_capacity));
    for (int k = 0; k < hop_capacity; ++k) {
        const geo_result& was = before[k].location;
        const geo_result& now = hops[k].location;
        const bool changed = was.country_code != now.country_code || was.city != now.city ||
                             std::memcmp(&was.latitude, &now.latitude, sizeof(float)) != 0 ||
                             std::memcmp(&was.longitude, &now.longitude, sizeof(float)) != 0;
        if (!country_only(before[k])) fuzz::require(!changed);
        if (changed) {
            fuzz::require(!now.city.empty());
            fuzz::require(now.country_code.IsSameAs(was.country_code, false));
            check_plot(hops[k]);
        }
    }
    return 0;
}
