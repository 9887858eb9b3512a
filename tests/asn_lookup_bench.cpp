// The cost of an AS lookup, for scripts/bench (not a test):
//   asn_lookup_bench [--count N] [TABLE [CSV...]]
// maps TABLE (default: ip-asn.dat beside this program) as the engine does,
// then looks up random addresses: the search alone (IPv4 and IPv6 numbers)
// and the engine's whole call (dotted text in, number and organisation as
// wxString out). With CSV files it also times reading them into a table, as
// a program that read the CSV at start would have to. Prints one
// "name value" line per figure. N addresses (default a million) are looked
// up in each of 5 runs; the figures are the medians.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <wx/init.h>

#include "asn_db.h"
#include "asn_table.h"

namespace {

using clock_type = std::chrono::steady_clock;

size_t addresses = 1000000;
constexpr int runs = 5;

double elapsed_ns(clock_type::time_point since)
{
    return std::chrono::duration<double, std::nano>(clock_type::now() - since).count();
}

// Median over the runs of the nanoseconds per call.
double per_call_ns(size_t calls, const std::function<void()>& run)
{
    std::vector<double> results;
    for (int i = 0; i < runs; ++i) {
        const auto started = clock_type::now();
        run();
        results.push_back(elapsed_ns(started) / static_cast<double>(calls));
    }
    std::sort(results.begin(), results.end());
    return results[results.size() / 2];
}

double csv_to_table_ms(int count, char** paths)
{
    const auto started = clock_type::now();
    asn_table_builder builder;
    std::vector<asn_csv_note> notes;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        builder.add_csv(text, paths[i], notes);
    }
    const std::string bytes = builder.file(notes);
    return elapsed_ns(started) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    if (!wx.IsOk())
        return 1;
    if (argc > 2 && std::string(argv[1]) == "--count") {
        addresses = std::stoul(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const wxString path = argc > 1 ? wxString(argv[1]) : asn_file_path();

    const auto open_started = clock_type::now();
    asn_db db;
    wxString error;
    if (!db.open(path, error)) {
        std::fprintf(stderr, "asn_lookup_bench: %s\n", static_cast<const char*>(error.utf8_str()));
        return 1;
    }
    const double open_us = elapsed_ns(open_started) / 1000;

    std::mt19937_64 random(20261216);
    std::vector<uint32_t> v4(addresses);
    std::vector<std::array<uint8_t, 16>> v6(addresses);
    std::vector<wxString> dotted(addresses);
    for (size_t i = 0; i < addresses; ++i) {
        v4[i] = static_cast<uint32_t>(random());
        // Inside 2000::/3, where the IPv6 ranges are.
        for (size_t k = 0; k < 16; k += 8) {
            const uint64_t bits = random();
            for (size_t b = 0; b < 8; ++b)
                v6[i][k + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
        v6[i][0] = static_cast<uint8_t>(0x20 | (v6[i][0] & 0x1F));
        dotted[i] = wxString::Format("%u.%u.%u.%u", v4[i] >> 24, (v4[i] >> 16) & 0xFF,
                                     (v4[i] >> 8) & 0xFF, v4[i] & 0xFF);
    }

    const asn_table& table = db.table();
    size_t v4_found = 0, v6_found = 0, text_found = 0;
    const double v4_ns = per_call_ns(addresses, [&] {
        v4_found = 0;
        for (uint32_t a : v4)
            v4_found += table.find_v4(a).number != 0;
    });
    const double v6_ns = per_call_ns(addresses, [&] {
        v6_found = 0;
        for (const auto& a : v6)
            v6_found += table.find_v6(a).number != 0;
    });
    const double text_ns = per_call_ns(addresses, [&] {
        text_found = 0;
        for (const wxString& a : dotted)
            text_found += db.lookup(a).number != 0;
    });

    std::printf("v4_ranges %zu\n", table.v4_ranges());
    std::printf("v6_ranges %zu\n", table.v6_ranges());
    std::printf("open_us %.1f\n", open_us);
    std::printf("lookups %zu\n", addresses);
    std::printf("v4_search_ns %.1f\n", v4_ns);
    std::printf("v4_found %zu\n", v4_found);
    std::printf("v6_search_ns %.1f\n", v6_ns);
    std::printf("v6_found %zu\n", v6_found);
    std::printf("engine_lookup_ns %.1f\n", text_ns);
    std::printf("engine_found %zu\n", text_found);
    if (argc > 2)
        std::printf("csv_to_table_ms %.0f\n", csv_to_table_ms(argc - 2, argv + 2));
    return 0;
}
