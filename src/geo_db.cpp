/*
 * Finds a host's country, city and coordinates in the first database file present that suits its
 * address family. geo_lookup() picks the file, read_database() chooses between the GeoIP and
 * libmaxminddb readers, and both take their handles from one shared open_databases. Its mutex
 * guards the handle maps and the searches made through them. Once a file is found the search ends
 * there: a host missing from it gives an empty result, and the later files are not tried.
 */
#include "geo_db.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <GeoIP.h>
#include <GeoIPCity.h>
#include <maxminddb.h>
#include <wx/filefn.h>

#include "diagnostics.h"
#include "name_lookup.h"
#include "program_dir.h"

namespace {

// In order of preference; the first is the legacy GeoIP format.
constexpr const char* database_files[] = {"GeoLiteCity.dat", "GeoLite2-City.mmdb",
                                          "dbip-city-lite.mmdb"};
// IPv6 addresses: the legacy file and DB-IP's IPv4 file hold none of them.
constexpr const char* ipv6_database_files[] = {"GeoLite2-City.mmdb",
                                               "dbip-city-lite-ipv6.mmdb"};

bool is_ipv6_text(const wxString& host, in6_addr& address)
{
    return inet_pton(AF_INET6, host.utf8_str().data(), &address) == 1;
}

// Host-order address number of a dotted text or host name; 0 when it does
// not resolve, which the databases hold no entry for in practice.
uint32_t address_number(const wxString& host)
{
    // The buffer is kept in a local so that its pointer stays valid through both calls.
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

void report_unopened(const wxString& path, const std::string& why)
{
    diagnostic(diagnostic_stream::failure,
               "cannot open " + std::string(path.utf8_str().data()) + ": " + why + "\n");
}

// Each database file is opened on its first lookup and kept open for the
// rest of the program, as the AS table is mapped once; a file that cannot
// be opened is reported once and not tried again.
class open_databases {
public:
    open_databases() = default;
    // The legacy handles are plain pointers, so a copy would delete each of them a second time.
    open_databases(const open_databases&) = delete;
    open_databases& operator=(const open_databases&) = delete;
    ~open_databases()
    {
        for (auto& entry : legacy_)
            if (entry.second != nullptr) GeoIP_delete(entry.second);
        for (auto& entry : mmdb_)
            if (entry.second) MMDB_close(entry.second.get());
    }

    // Callers hold lock().
    GeoIP* legacy(const wxString& path)
    {
        // find() rather than operator[], so that a stored nullptr, meaning a failed open, still
        // counts as known and is neither retried nor reported again.
        const auto known = legacy_.find(path);
        if (known != legacy_.end()) return known->second;
        GeoIP* database = GeoIP_open(path.fn_str(), GEOIP_STANDARD | GEOIP_SILENCE);
        if (database == nullptr) report_unopened(path, "not a GeoIP city file");
        legacy_[path] = database;
        return database;
    }

    // Callers hold lock() here too. The map keeps ownership, so the returned pointer is valid
    // until the program ends and must not be closed by the caller.
    MMDB_s* mmdb(const wxString& path)
    {
        const auto known = mmdb_.find(path);
        if (known != mmdb_.end()) return known->second.get();
        auto database = std::make_unique<MMDB_s>();
        const int status = MMDB_open(path.fn_str(), MMDB_MODE_MMAP, database.get());
        if (status != MMDB_SUCCESS) {
            report_unopened(path, MMDB_strerror(status));
            // Left null, the entry marks the file as failed, and the destructor skips MMDB_close
            // for a database that never opened.
            database.reset();
        }
        return (mmdb_[path] = std::move(database)).get();
    }

    std::mutex& lock() { return lock_; }

private:
    std::mutex lock_;
    std::map<wxString, GeoIP*> legacy_;  // nullptr: could not be opened
    std::map<wxString, std::unique_ptr<MMDB_s>> mmdb_;
};

open_databases& databases()
{
    // Built on the first call, which the language makes safe between threads, and destroyed at
    // exit, when the files are closed.
    static open_databases opened;
    return opened;
}

geo_result lookup_legacy(const wxString& path, uint32_t number)
{
    geo_result result;
    GeoIPRecord* record = nullptr;
    {
        // The guard covers both the open and the search, as threads share one handle. The record
        // is an allocation of its own, so it can be read after the lock is released.
        std::lock_guard<std::mutex> guard(databases().lock());
        GeoIP* database = databases().legacy(path);
        if (database == nullptr) return result;
        record = GeoIP_record_by_ipnum(database, number);
    }
    if (record == nullptr) return result;
    result.country_code = legacy_text(record->country_code, record->charset);
    result.city = legacy_text(record->city, record->charset);
    result.latitude = record->latitude;
    result.longitude = record->longitude;
    // The texts were copied into `result` above, so the record can go.
    GeoIPRecord_delete(record);
    return result;
}

// Follows `path`, a list of keys ended by nullptr, down the entry's nested maps. A missing key or
// a value that is not a string gives an empty text, so a caller can try another layout next.
wxString mmdb_text(MMDB_entry_s& entry, const char* const* path)
{
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return wxString();
    // The string points into the database and has no terminating zero, so its length must be
    // passed.
    return wxString::FromUTF8(data.utf8_string, data.data_size);
}

// Accepts either floating-point type. A missing value and one of another type both give 0, so the
// result alone can't tell absence from a true zero.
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
    // In a flat file the nested path leads nowhere and gives an empty text, which brings the flat
    // key into play. In a nested file without an English name, the flat key `city` finds a map
    // instead of a string and the city stays empty.
    if (result.country_code.empty()) result.country_code = mmdb_text(entry, flat_country);
    result.city = mmdb_text(entry, city_en);
    if (result.city.empty()) result.city = mmdb_text(entry, flat_city);
    MMDB_entry_data_s probe{};
    // The layout is decided by whether the nested latitude exists, not by its value: a place on
    // the equator has latitude 0 and would otherwise pass for a flat entry. The longitude follows
    // the same choice.
    const bool nested = MMDB_aget_value(&entry, &probe, nested_lat) == MMDB_SUCCESS && probe.has_data;
    result.latitude = mmdb_number(entry, nested ? nested_lat : flat_lat);
    result.longitude = mmdb_number(entry, nested ? nested_lon : flat_lon);
}

geo_result lookup_mmdb(const wxString& path, const sockaddr* address)
{
    geo_result result;
    // Held until the return, because the entry is read from the shared database after the search.
    std::lock_guard<std::mutex> guard(databases().lock());
    MMDB_s* database = databases().mmdb(path);
    if (database == nullptr) return result;
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s found = MMDB_lookup_sockaddr(database, address, &error);
    // An error, such as an IPv6 address looked up in an IPv4-only file, ends like an address
    // without an entry: empty texts and zero coordinates.
    if (error == MMDB_SUCCESS && found.found_entry) read_mmdb_entry(found.entry, result);
    return result;
}

geo_result read_database(const wxString& path, const wxString& host)
{
    // The reader is chosen by file name, so the legacy file must stay first in `database_files`.
    if (path.EndsWith(database_files[0]))
        return lookup_legacy(path, address_number(host));
    sockaddr_in6 v6{};
    if (is_ipv6_text(host, v6.sin6_addr)) {
        v6.sin6_family = AF_INET6;
        return lookup_mmdb(path, reinterpret_cast<const sockaddr*>(&v6));
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    // address_number() gives host order, while a socket address holds network order.
    v4.sin_addr.s_addr = htonl(address_number(host));
    return lookup_mmdb(path, reinterpret_cast<const sockaddr*>(&v4));
}

// The databases that can know the host's address, in order of preference.
template <size_t count>
const char* const* files_for(const wxString& host, const char* const (&ipv4)[count],
                             size_t& files)
{
    // Only the outcome of the parse matters here; read_database() parses the text again for the
    // address itself.
    in6_addr unused{};
    if (is_ipv6_text(host, unused)) {
        // The two lists differ in length, so the count has to be set together with the list
        // returned.
        files = sizeof ipv6_database_files / sizeof ipv6_database_files[0];
        return ipv6_database_files;
    }
    files = count;
    return ipv4;
}

}  // namespace

geo_result geo_lookup(const wxString& host)
{
    size_t count = 0;
    const char* const* names = files_for(host, database_files, count);
    for (size_t i = 0; i < count; ++i) {
        // An empty path means the file was not found, and the next name is tried. With only
        // dbip-city-lite.mmdb installed, an IPv4 host or a name reaches it on the third pass.
        const wxString path = find_data_file(names[i]);
        if (!path.empty())
            return read_database(path, host);
    }
    return geo_result();
}

geo_result geo_lookup(const wxString& host, const wxString& directory)
{
    size_t count = 0;
    const char* const* names = files_for(host, database_files, count);
    for (size_t i = 0; i < count; ++i) {
        // `directory` needs no trailing slash, but an empty one would make the path start at the
        // root.
        const wxString path = directory + "/" + names[i];
        if (wxFileExists(path))
            return read_database(path, host);
    }
    return geo_result();
}
