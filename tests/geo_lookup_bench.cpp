// The cost of one city lookup, for docs/benchmarks.md (not a test):
//   geo_lookup_bench [--count N] [DIRECTORY]
// writes a small legacy city file and a small MaxMind file into a temporary
// directory and looks up addresses in each, as the engine does for every
// answer; with DIRECTORY (where dbip-city-lite.mmdb lies, as the build puts
// it beside the programs) also in DB-IP's whole database. Prints one
// "name microseconds-per-lookup" line per database: the median of 5 runs of
// N lookups (default 2,000).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/init.h>

#include "geo_db.h"
#include "geo_fixture_writer.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int runs = 5;

const char* const hosts[] = {"81.2.69.142", "217.65.48.77", "203.0.113.1", "192.168.1.1",
                             "198.51.100.7"};

double lookup_us(const wxString& directory, int count)
{
    std::vector<double> results;
    for (int run = 0; run < runs; ++run) {
        const auto started = clock_type::now();
        for (int i = 0; i < count; ++i) geo_lookup(hosts[i % 5], directory);
        results.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - started)
                              .count() / count);
    }
    std::sort(results.begin(), results.end());
    return results[results.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    int count = 2000;
    const char* installed = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else
            installed = argv[i];
    }
    char pattern[] = "/tmp/pf-geo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::vector<geo_fixture_entry> entries = {
        {0x51024500u | 142, 32, "GB", "London", 51.5142, -0.0931},
        {0xD9413000u, 24, "DE", "", 51.0, 9.0},
        {0xCB007100u, 25, "AU", "Sydney", -33.8688, 151.2093},
    };
    const std::string legacy = dir + "/legacy", mmdb = dir + "/mmdb";
    wxMkdir(legacy);
    wxMkdir(mmdb);
    if (!write_legacy_city_file(legacy + "/GeoLiteCity.dat", entries) ||
        !write_mmdb_city_file(mmdb + "/GeoLite2-City.mmdb", entries, false)) {
        std::fprintf(stderr, "geo_lookup_bench: could not write the databases in %s\n", dir.c_str());
        return 1;
    }
    std::printf("legacy_us %.2f\n", lookup_us(legacy, count));
    std::printf("mmdb_us %.2f\n", lookup_us(mmdb, count));
    if (installed != nullptr && wxFileExists(wxString(installed) + "/dbip-city-lite.mmdb"))
        std::printf("dbip_us %.2f\n", lookup_us(installed, count));
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
