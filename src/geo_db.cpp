#include "geo_db.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>

#include <GeoIP.h>
#include <GeoIPCity.h>
#include <maxminddb.h>
#include <wx/filefn.h>

#include "name_lookup.h"
#include "program_dir.h"

namespace {

// In order of preference; the first is the legacy GeoIP format.
constexpr const char* database_files[] = {"GeoLiteCity.dat", "GeoLite2-City.mmdb",
                                          "dbip-city-lite.mmdb"};

// Host-order address number of a dotted text or host name; 0 when it does
// not resolve, which the databases hold no entry for in practice.
uint32_t address_number(const wxString& host)
{
    const wxScopedCharBuffer narrow = host.utf8_str();
    in_addr address{};
    if (inet_pton(AF_INET, narrow.data(), &address) == 1) return ntohl(address.s_addr);
    if (resolve_ipv4(narrow.data(), address)) return ntohl(address.s_addr);
    return 0;
}

wxString legacy_text(const char* text, int charset)
{
    if (text == nullptr) return wxString();
    if (charset == GEOIP_CHARSET_UTF8) return wxString::FromUTF8(text);
    return wxString(text, wxConvISO8859_1);
}

geo_result lookup_legacy(const wxString& path, uint32_t number)
{
    geo_result result;
    GeoIP* database = GeoIP_open(path.fn_str(), GEOIP_STANDARD);
    if (database == nullptr) return result;
    GeoIPRecord* record = GeoIP_record_by_ipnum(database, number);
    GeoIP_delete(database);
    if (record == nullptr) return result;
    result.country_code = legacy_text(record->country_code, record->charset);
    result.city = legacy_text(record->city, record->charset);
    result.latitude = record->latitude;
    result.longitude = record->longitude;
    GeoIPRecord_delete(record);
    return result;
}

wxString mmdb_text(MMDB_entry_s& entry, const char* const* path)
{
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return wxString();
    return wxString::FromUTF8(data.utf8_string, data.data_size);
}

float mmdb_number(MMDB_entry_s& entry, const char* const* path)
{
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data) return 0.0f;
    if (data.type == MMDB_DATA_TYPE_DOUBLE) return static_cast<float>(data.double_value);
    if (data.type == MMDB_DATA_TYPE_FLOAT) return data.float_value;
    return 0.0f;
}

// MaxMind's city databases nest the fields (country/iso_code,
// city/names/en, location/latitude); DB-IP's free database as packaged on
// npm keeps them flat (country_code, city, latitude, longitude).
void read_mmdb_entry(MMDB_entry_s& entry, geo_result& result)
{
    static const char* const iso_code[] = {"country", "iso_code", nullptr};
    static const char* const city_en[] = {"city", "names", "en", nullptr};
    static const char* const nested_lat[] = {"location", "latitude", nullptr};
    static const char* const nested_lon[] = {"location", "longitude", nullptr};
    static const char* const flat_country[] = {"country_code", nullptr};
    static const char* const flat_city[] = {"city", nullptr};
    static const char* const flat_lat[] = {"latitude", nullptr};
    static const char* const flat_lon[] = {"longitude", nullptr};

    result.country_code = mmdb_text(entry, iso_code);
    if (result.country_code.empty()) result.country_code = mmdb_text(entry, flat_country);
    result.city = mmdb_text(entry, city_en);
    if (result.city.empty()) result.city = mmdb_text(entry, flat_city);
    MMDB_entry_data_s probe{};
    const bool nested = MMDB_aget_value(&entry, &probe, nested_lat) == MMDB_SUCCESS && probe.has_data;
    result.latitude = mmdb_number(entry, nested ? nested_lat : flat_lat);
    result.longitude = mmdb_number(entry, nested ? nested_lon : flat_lon);
}

geo_result lookup_mmdb(const wxString& path, uint32_t number)
{
    geo_result result;
    MMDB_s database{};
    const int status = MMDB_open(path.fn_str(), MMDB_MODE_MMAP, &database);
    if (status != MMDB_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %s\n", static_cast<const char*>(path.utf8_str()),
                     MMDB_strerror(status));
        return result;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(number);
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s found =
        MMDB_lookup_sockaddr(&database, reinterpret_cast<const sockaddr*>(&address), &error);
    if (error == MMDB_SUCCESS && found.found_entry) read_mmdb_entry(found.entry, result);
    MMDB_close(&database);
    return result;
}

geo_result read_database(const wxString& path, const wxString& host)
{
    if (path.EndsWith(database_files[0]))
        return lookup_legacy(path, address_number(host));
    return lookup_mmdb(path, address_number(host));
}

}  // namespace

geo_result geo_lookup(const wxString& host)
{
    for (const char* name : database_files) {
        const wxString path = find_data_file(name);
        if (!path.empty())
            return read_database(path, host);
    }
    return geo_result();
}

geo_result geo_lookup(const wxString& host, const wxString& directory)
{
    for (const char* name : database_files) {
        const wxString path = directory + "/" + name;
        if (wxFileExists(path))
            return read_database(path, host);
    }
    return geo_result();
}
