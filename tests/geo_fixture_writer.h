// Writers of small city databases for tests: the legacy GeoIP city file
// (as libGeoIP reads it) and a MaxMind DB file (version 2 binary format),
// both from one list of networks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct geo_fixture_entry {
    uint32_t network;       // host order
    int prefix_length;      // 1..32
    std::string country;    // two letters
    std::string city;       // UTF-8; empty for a country-only entry
    double latitude;
    double longitude;
};

// Legacy city file (edition "city, revision 1"). The city name is written in
// ISO-8859-1, as the legacy databases are. Countries must be in the small
// table of libGeoIP indexes the writer knows (US, DE, GB, AU).
bool write_legacy_city_file(const std::string& path, const std::vector<geo_fixture_entry>& entries);

// MaxMind DB, IPv4 tree, 24-bit records. `flat` writes the fields as DB-IP's
// npm package does (country_code, city, latitude and longitude as floats);
// otherwise as MaxMind's city databases do (country/iso_code,
// city/names/en, location/latitude and longitude as doubles).
bool write_mmdb_city_file(const std::string& path, const std::vector<geo_fixture_entry>& entries,
                          bool flat);

uint32_t ipv4_number(const char* dotted);
