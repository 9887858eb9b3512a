// AS numbers: the CSV rows of the AS database read into a table file, the
// search in it, the file beside the program, and the AS of the hops of a
// trace session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/init.h>

#include "wx_environment.h"
#include "as_fixture.h"
#include "asn_db.h"
#include "asn_table.h"
#include "trace_session.h"

namespace {

// Ranges of our own: neighbours without a gap, a gap, one single address,
// the ends of the IPv4 space, IPv6 ranges, quoted organisations, CRLF line
// ends, and damaged or overlapping lines among them.
const char* const fixture_csv =
    "1.0.0.0,1.0.0.255,64500,Example Transit\n"
    "1.0.1.0,1.0.1.255,64501,\"Comma, Quote \"\"and\"\" Co.\"\n"
    "1.0.4.0,1.0.7.255,64502,Gap After Two\r\n"
    "9.9.9.9,9.9.9.9,4200000000,One Address\n"
    "0.0.0.0,0.0.0.255,64503,Zero Net\n"
    "255.255.255.0,255.255.255.255,64504,Top Net\n"
    "2001:db8::,2001:db8:0:ffff:ffff:ffff:ffff:ffff,64510,Six Net\n"
    "2001:db8:2::,2001:db8:2::ff,64511,\n"
    "ffff:ffff:ffff:ffff::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,64512,Last Six\n"
    "1.0.2.0,1.0.2.255\n"                           // line 10: damaged
    "1.0.3.0,1.0.3.255,64505,\"Never closed\n"      // 11
    "1.0.3.0,1.0.3.255,AS64505,Letters\n"           // 12
    "1.0.3.0,1.0.2.255,64505,Backwards\n"           // 13
    "1.0.3.0,2001:db8::,64505,Mixed\n"              // 14
    "1.0.3.300,1.0.3.255,64505,Bad Octet\n"         // 15
    "1.0.3.0,1.0.3.255,0,No AS\n"                   // 16
    "1.0.3.0,1.0.3.255,64505,\"Quoted\" tail\n"     // 17
    "1.0.3.0,1.0.3.255,64505,Bad \xff UTF-8\n"      // 18
    "1.0.3.0,1.0.3.255,64505,One,Field Too Many\n"  // 19
    "\n"
    "1.0.0.128,1.0.0.200,64599,Inside Another\n"  // 21: left out
    "1.0.7.0,1.0.8.255,64598,Overlapping\n"       // 22: shortened
    "5.0.0.0,5.3.255.255,64506,Wide Net\n";

struct fixture_table {
    std::string bytes;
    std::vector<asn_csv_note> notes;
    asn_table table;

    fixture_table()
    {
        asn_table_builder builder;
        builder.add_csv(fixture_csv, "fixture.csv", notes);
        bytes = builder.file(notes);
        std::string error;
        EXPECT_TRUE(table.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error))
            << error;
    }
};

}  // namespace

TEST(asn_table, lookups_in_the_fixture)
{
    const fixture_table fixture;
    EXPECT_EQ(fixture.table.v4_ranges(), 8u);
    EXPECT_EQ(fixture.table.v6_ranges(), 3u);
    const struct {
        const char* address;
        uint32_t number;
        const char* organisation;
    } cases[] = {
        {"1.0.0.0", 64500, "Example Transit"},           // first of a range
        {"1.0.0.255", 64500, "Example Transit"},         // last of a range
        {"1.0.1.0", 64501, "Comma, Quote \"and\" Co."},  // the next one, no gap
        {"1.0.1.255", 64501, "Comma, Quote \"and\" Co."},
        {"1.0.2.0", 0, ""},  // in the gap
        {"1.0.3.255", 0, ""},
        {"1.0.4.0", 64502, "Gap After Two"},
        {"1.0.7.255", 64502, "Gap After Two"},
        {"1.0.8.0", 64598, "Overlapping"},  // kept after the range it overlapped
        {"1.0.8.255", 64598, "Overlapping"},
        {"1.0.9.0", 0, ""},
        {"4.255.255.255", 0, ""},
        {"5.0.0.0", 64506, "Wide Net"},  // a range over several /16 networks
        {"5.2.1.1", 64506, "Wide Net"},
        {"5.3.255.255", 64506, "Wide Net"},
        {"5.4.0.0", 0, ""},
        {"9.9.9.8", 0, ""},
        {"9.9.9.9", 4200000000u, "One Address"},
        {"9.9.9.10", 0, ""},
        {"0.0.0.0", 64503, "Zero Net"},
        {"255.255.255.255", 64504, "Top Net"},
        {"255.255.254.255", 0, ""},
        {"2001:db8::", 64510, "Six Net"},
        {"2001:db8:0:ffff:ffff:ffff:ffff:ffff", 64510, "Six Net"},
        {"2001:db8:1::", 0, ""},
        {"2001:db8:1:ffff:ffff:ffff:ffff:ffff", 0, ""},
        {"2001:db8:2::80", 64511, ""},  // an AS without a name
        {"2001:db8:2::100", 0, ""},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", 0, ""},
        {"::", 0, ""},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 64512, "Last Six"},
        {"::ffff:1.0.0.1", 0, ""},  // an IPv6 text is looked up among IPv6 ranges
        {"", 0, ""},
        {"1.0.0", 0, ""},
        {"host.example", 0, ""},
        {"1.0.0.1 ", 0, ""},
        {"01.0.0.1", 0, ""},
        {"1.0.0.01", 0, ""},
        {"1.0.0.1.5", 0, ""},
        {"1..0.1", 0, ""},
        {"1.0.0.1000", 0, ""},
        {"256.0.0.1", 0, ""},
        {"1.0.0.-1", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const asn_match found = fixture.table.find(c.address);
        EXPECT_EQ(found.number, c.number);
        EXPECT_EQ(std::string(found.organisation), c.organisation);
    }
}

TEST(asn_table, damaged_lines_are_reported_with_their_line)
{
    const fixture_table fixture;
    const struct {
        size_t line;
        const char* reason;
    } expected[] = {
        {10, "4 fields expected, 2 found: line skipped"},
        {11, "a quote is not closed: line skipped"},
        {12, "not an AS number: AS64505: line skipped"},
        {13, "the last address comes before the first: line skipped"},
        {14, "not an address of the first one's kind: 2001:db8::: line skipped"},
        {15, "not an address: 1.0.3.300: line skipped"},
        {16, "not an AS number: 0: line skipped"},
        {17, "text after a closing quote: line skipped"},
        {18, "organisation is not UTF-8: line skipped"},
        {19, "4 fields expected, 5 found: line skipped"},
        {21, "inside the range of fixture.csv line 1: line skipped"},
        {22, "starts inside the range of fixture.csv line 3: kept from the address after it"},
    };
    ASSERT_EQ(fixture.notes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(fixture.notes[i].source, "fixture.csv");
        EXPECT_EQ(fixture.notes[i].line, expected[i].line);
        EXPECT_EQ(fixture.notes[i].reason, expected[i].reason);
    }
}

// Bytes that are no table file, or whose entries point outside it, open
// with a reason or find nothing; none is read beyond its end.
TEST(asn_table, damaged_files)
{
    const fixture_table fixture;
    const std::string& good = fixture.bytes;
    std::string wrong_magic = good;
    wrong_magic[0] = 'X';
    std::string more_ranges = good;
    more_ranges[8] = static_cast<char>(more_ranges[8] + 1);
    const std::string cases[] = {"",
                                 good.substr(0, 23),
                                 good.substr(0, 24),
                                 wrong_magic,
                                 good.substr(0, good.size() - 1),
                                 good + "x",
                                 more_ranges};
    for (const std::string& bytes : cases) {
        asn_table table;
        std::string error;
        EXPECT_FALSE(
            table.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error))
            << bytes.size();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(table.find("1.0.0.1").number, 0u);
    }

    // A range naming an organisation that does not exist, and names that
    // start or end past the names. Organisations are numbered in the order
    // of the ranges: 0.0.0.0 (0), 1.0.0.0 (1), 1.0.1.0 (2), ...
    std::string bad_entries = good;
    const size_t index = 24, first_v4 = index + 65537 * 4;
    const size_t organisations = first_v4 + 8 * 12 + 3 * 36;
    bad_entries[first_v4 + 8] = 100;                 // range 0.0.0.0-: organisation 100
    bad_entries[organisations + 12 + 4 + 3] = 0x7f;  // organisation 1: name offset
    bad_entries[organisations + 24 + 8 + 3] = 0x7f;  // organisation 2: name length
    asn_table table;
    std::string error;
    ASSERT_TRUE(table.open(reinterpret_cast<const uint8_t*>(bad_entries.data()), bad_entries.size(),
                           error));
    EXPECT_EQ(table.find("0.0.0.1").number, 0u);
    EXPECT_EQ(table.find("1.0.0.1").number, 0u);
    EXPECT_EQ(table.find("1.0.1.1").number, 0u);
    EXPECT_EQ(table.find("1.0.4.1").number, 64502u);

    // An index that does not fit the ranges: past their end for 5.x, and
    // backwards for 9.x.
    std::string bad_index = good;
    for (size_t top : {0x0500, 0x0501})
        std::memset(&bad_index[index + 4 * top], 0xff, 4);
    std::memset(&bad_index[index + 4 * 0x0909], 0, 4);
    ASSERT_TRUE(
        table.open(reinterpret_cast<const uint8_t*>(bad_index.data()), bad_index.size(), error));
    for (const char* address : {"5.0.0.1", "5.1.0.1", "9.9.9.9", "255.255.255.255"})
        table.find(address);
    EXPECT_EQ(table.find("1.0.4.1").number, 64502u);
}

namespace {

std::string temporary_file(const char* name) { return testing::TempDir() + name; }

}  // namespace

TEST(asn_db, opens_the_file_or_says_why_not)
{
    const std::string path = temporary_file("pf-as-table.dat");
    ASSERT_TRUE(write_as_table(path, "198.51.100.0,198.51.100.255,64500,\"Bed, Transit\"\n"
                                     "203.0.113.0,203.0.113.255,64501,K\xc3\xb6ln Net\n"));
    asn_db db;
    wxString error;
    ASSERT_TRUE(db.open(path, error)) << error;
    const as_info found = db.lookup("198.51.100.20");
    EXPECT_EQ(found.number, 64500u);
    EXPECT_EQ(found.name, "Bed, Transit");
    EXPECT_EQ(db.lookup("203.0.113.9").name, wxString::FromUTF8("K\xc3\xb6ln Net"));
    EXPECT_EQ(db.lookup("198.51.101.1").number, 0u);
    EXPECT_EQ(db.lookup(wxString::FromUTF8("198.51.100.2\xc3\xb6")).number, 0u);

    std::ofstream(path, std::ios::trunc) << "no table";
    EXPECT_FALSE(db.open(path, error));
    EXPECT_EQ(error, wxString(path + ": not an AS table file"));
    EXPECT_EQ(db.lookup("198.51.100.20").number, 0u);
    std::ofstream(path, std::ios::trunc);
    EXPECT_FALSE(db.open(path, error));
    EXPECT_EQ(error, wxString(path + ": empty file"));
    std::remove(path.c_str());
    EXPECT_FALSE(db.open(path, error));
    EXPECT_EQ(error, wxString(path + ": cannot open: No such file or directory"));
}

// The table the build made from the npm package, beside the tests as beside
// the program. The package is pinned, so its entry for Cloudflare's
// resolver stays.
TEST(asn_db, installed_table)
{
    const wxString path = wxGetCwd() + "/ip-asn.dat";
    if (!wxFileExists(path))
        GTEST_SKIP() << "ip-asn.dat is not beside the tests (npm ci, then build)";
    asn_db db;
    wxString error;
    ASSERT_TRUE(db.open(path, error)) << error;
    EXPECT_GT(db.table().v4_ranges(), 300000u);
    EXPECT_GT(db.table().v6_ranges(), 50000u);
    EXPECT_GT(db.table().organisations(), 50000u);
    for (const char* address : {"1.1.1.1", "2606:4700::1111"}) {
        const as_info found = db.lookup(address);
        EXPECT_EQ(found.number, 13335u) << address;
        EXPECT_EQ(found.name, "Cloudflare, Inc.") << address;
    }
    EXPECT_EQ(db.lookup("10.1.2.3").number, 0u);
    EXPECT_EQ(db.lookup("192.168.1.1").number, 0u);
}

namespace {

// The AS lookup of a session: two providers and the bed's documentation
// ranges; it would answer for private addresses too, which must not ask.
as_info fixture_as(const wxString& address)
{
    if (address.StartsWith("198.51.100."))
        return {64500, "Transit A"};
    if (address.StartsWith("203.0.113."))
        return {64501, "Provider B"};
    if (address.StartsWith("10."))
        return {64999, "Should Not Show"};
    return {};
}

hop_record answer(int hop, const char* address)
{
    hop_record r;
    r.hop = hop;
    r.ttl = hop;
    r.kind = 1;
    r.address = address;
    r.tcp_reply = true;
    return r;
}

}  // namespace

// Each answer takes the AS of its address at once; lookups that come later
// leave it alone; a later answer from another address replaces it.
TEST(trace_session, autonomous_systems_of_the_hops)
{
    trace_session session(1, "203.0.113.7");
    const auto locate = [](const wxString&) { return geo_result(); };
    const char* const route[] = {"10.0.0.1",      "10.0.0.2",  "198.51.100.20", "10.0.2.2",
                                 "198.51.100.40", "192.0.2.1", "203.0.113.80"};
    for (int hop = 0; hop < 7; ++hop) {
        bool fresh = false;
        session.apply_reply(answer(hop, route[hop]), 0, 0, locate, fixture_as, fresh);
    }
    const struct {
        uint32_t asn;
        const char* name;
        bool changed;
    } expected[] = {
        {0, "", false},
        {0, "", false},
        {64500, "Transit A", false},
        {0, "", false},
        {64500, "Transit A", false},
        {0, "", false},  // no range holds it
        {64501, "Provider B", true},
    };
    for (int hop = 0; hop < 7; ++hop) {
        SCOPED_TRACE(hop);
        EXPECT_EQ(session.record(hop).asn, expected[hop].asn);
        EXPECT_EQ(session.record(hop).as_name, expected[hop].name);
        EXPECT_EQ(session.as_changed(hop), expected[hop].changed);
    }

    hop_record lookup;
    lookup.kind = 2;
    lookup.address = "198.51.100.20";
    lookup.host_name = "r2.bed.test";
    session.apply_lookup(lookup);
    EXPECT_EQ(session.record(2).asn, 64500u);

    // Hop 4 answers from another provider's address: it now enters B, and
    // hop 6 no longer does.
    bool fresh = false;
    session.apply_reply(answer(4, "203.0.113.4"), 0, 0, locate, fixture_as, fresh);
    EXPECT_EQ(session.record(4).asn, 64501u);
    EXPECT_TRUE(session.as_changed(4));
    EXPECT_FALSE(session.as_changed(6));
    EXPECT_FALSE(session.as_changed(-1));
    EXPECT_FALSE(session.as_changed(hop_capacity));
}
