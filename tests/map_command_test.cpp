// The commands the window sends to the map page, checked as exact text, and
// the fill-in of country-only hops from their neighbours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "comma_locale.h"
#include "location.h"
#include "map_command.h"

namespace {

// The expected texts give node_number as one more than this zero-based hop: hop 0 is plotted as
// '1' and hop 29 as '30'. The ttl and kind set here show up in none of the texts.
hop_record located(int hop, const char* address, const char* country,
                   const wxString& city, float latitude, float longitude)
{
    hop_record r;
    r.hop = hop;
    r.ttl = hop;
    r.kind = 1;
    r.address = address;
    r.location.country_code = country;
    r.location.city = city;
    r.location.latitude = latitude;
    r.location.longitude = longitude;
    return r;
}

}  // namespace

TEST(map_command, plot_text_is_exact)
{
    // Each text is compared whole, so field order, spaces and quotes count too. Coordinates carry
    // six significant digits without trailing zeros: -122.0574 becomes -122.057 and 151.2002
    // becomes 151.2. In quoted texts an apostrophe gets a backslash, a backslash is doubled, and
    // line breaks become escapes, including U+2028 and U+2029, which older JavaScript engines
    // treat as line ends inside a string. Other characters, such as the accented e, stay as UTF-8.
    struct {
        hop_record record;
        const char* expected;
    } cases[] = {
        {located(0, "192.168.1.20", "US", "Mountain View", 37.4192f, -122.0574f),
         "plot({ip_address : '192.168.1.20', node_number : '1', country_code : 'US', "
         "city : 'Mountain View', latitude : '37.4192', longitude : '-122.057'});"},
        {located(3, "203.0.113.9", "AU", "Sydney", -33.8591f, 151.2002f),
         "plot({ip_address : '203.0.113.9', node_number : '4', country_code : 'AU', "
         "city : 'Sydney', latitude : '-33.8591', longitude : '151.2'});"},
        {located(7, "198.51.100.1", "US", "", 38.0f, -97.0f),
         "plot({ip_address : '198.51.100.1', node_number : '8', country_code : 'US', "
         "city : '', latitude : '38', longitude : '-97'});"},
        // No location at all: empty texts and zero coordinates.
        {located(29, "10.0.0.1", "", "", 0.0f, 0.0f),
         "plot({ip_address : '10.0.0.1', node_number : '30', country_code : '', "
         "city : '', latitude : '0', longitude : '0'});"},
        {located(2, "192.0.2.7", "IE", "Dun Laoghaire's Pier", 53.2944f, -6.1339f),
         "plot({ip_address : '192.0.2.7', node_number : '3', country_code : 'IE', "
         "city : 'Dun Laoghaire\\'s Pier', latitude : '53.2944', longitude : '-6.1339'});"},
        {located(5, "192.0.2.8", "DE", "Back\\slash\nnext\r\nline", 52.52f, 13.405f),
         "plot({ip_address : '192.0.2.8', node_number : '6', country_code : 'DE', "
         "city : 'Back\\\\slash\\nnext\\r\\nline', latitude : '52.52', longitude : '13.405'});"},
        {located(1, "192.0.2.9", "FR", wxString::FromUTF8("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC3\xA9"),
                 48.8566f, 2.3522f),
         "plot({ip_address : '192.0.2.9', node_number : '2', country_code : 'FR', "
         "city : 'a\\u2028b\\u2029c\xC3\xA9', latitude : '48.8566', longitude : '2.3522'});"},
    };
    // The expected text doubles as the failure message, since the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(plot_command(c.record).utf8_string(), c.expected) << c.expected;
}

// A hop with an autonomous system adds it after the coordinates; its name
// is quoted like every other text.
TEST(map_command, plot_carries_the_autonomous_system)
{
    hop_record r = located(4, "198.51.100.20", "US", "Denver", 39.7392f, -104.9903f);
    // This number lies above 2147483647, so formatting it as a signed 32-bit value would print it
    // negative.
    r.asn = 4200000001u;
    r.as_name = "O'Brien \\ Sons, Inc.";
    EXPECT_EQ(plot_command(r).utf8_string(),
              "plot({ip_address : '198.51.100.20', node_number : '5', country_code : 'US', "
              "city : 'Denver', latitude : '39.7392', longitude : '-104.99', "
              "as_number : '4200000001', as_name : 'O\\'Brien \\\\ Sons, Inc.'});");
    // A number without a name still sends both fields, the name as an empty text. The closing
    // bracket in the searched text also pins the pair to the end of the command.
    r.as_name.clear();
    EXPECT_NE(plot_command(r).Find("as_number : '4200000001', as_name : ''});"), wxNOT_FOUND);
}

// Under a comma locale a plain stream would write "37,4192".
using map_coordinates = comma_locale;
TEST_F(map_coordinates, ignore_the_user_locale)
{
    EXPECT_EQ(map_coordinate_text(37.4192f), "37.4192");
    // Seven digits do not fit in six significant ones, so the value is rounded and switches to
    // exponent form; the mantissa must keep its point under this locale as well.
    EXPECT_EQ(map_coordinate_text(-1234567.0f), "-1.23457e+06");
    EXPECT_EQ(plot_command(located(0, "192.0.2.1", "US", "X", 1.5f, -2.25f)).utf8_string(),
              "plot({ip_address : '192.0.2.1', node_number : '1', country_code : 'US', "
              "city : 'X', latitude : '1.5', longitude : '-2.25'});");
}

TEST(map_command, fixed_texts)
{
    EXPECT_EQ(clear_command(), "clear_map();");
    EXPECT_EQ(plot_log_entry("clear_map();"), "Javascript command : clear_map();");
}

namespace {

// A table in which record k has hop k and an address whose third number is k, so a log entry shows
// which records took part. Locations start empty, and each test sets only those it needs.
struct fill_fixture : ::testing::Test {
    hop_record hops[hop_capacity];

    void SetUp() override
    {
        for (int k = 0; k < hop_capacity; ++k) {
            hops[k].hop = k;
            hops[k].address = wxString::Format("10.0.%d.1", k);
        }
    }
    void city(int k, const char* country, const char* name, float lat, float lon)
    {
        hops[k].location = {country, name, lat, lon};
    }
    // The coordinates 1 and 2 match none of the cities used here, so a fill that copied the city
    // name but left the coordinates behind would be noticed.
    void country(int k, const char* code) { hops[k].location = {code, "", 1.0f, 2.0f}; }
};

// Exact comparison of floats works here because a filled record gets a copy of its neighbour's
// values, with nothing computed. The hop in each message tells which record differs.
void expect_location(const hop_record& r, const geo_result& expected)
{
    EXPECT_EQ(r.location.country_code, expected.country_code) << r.hop;
    EXPECT_EQ(r.location.city, expected.city) << r.hop;
    EXPECT_EQ(r.location.latitude, expected.latitude) << r.hop;
    EXPECT_EQ(r.location.longitude, expected.longitude) << r.hop;
}

}  // namespace

TEST_F(fill_fixture, earlier_neighbour_lends_with_a_log_entry_ignoring_case)
{
    city(3, "US", "Ashburn", 39.0438f, -77.4874f);
    // The lower-case code still matches "US". As the whole location is compared afterwards, the
    // borrower must end up with the lender's spelling too.
    country(4, "us");
    const auto entries = fill_city_from_neighbours(hops);
    expect_location(hops[4], hops[3].location);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "10.0.4.1 takes the location of : 10.0.3.1");
}

TEST_F(fill_fixture, later_neighbour_lends_without_a_log_entry)
{
    country(5, "DE");
    city(6, "DE", "Frankfurt", 50.1109f, 8.6821f);
    EXPECT_TRUE(fill_city_from_neighbours(hops).empty());
    expect_location(hops[5], hops[6].location);
    // Record 4 sits next to a record that gets filled, but has no country of its own and therefore
    // stays empty.
    expect_location(hops[4], geo_result{});
}

TEST_F(fill_fixture, a_run_of_country_only_records_is_filled_from_either_end)
{
    // Two runs, one for each direction. Record 5 takes from 6 and 4 then takes from 5; on the
    // other side 10 takes from 9, 11 from 10 and 12 from 11. A record filled a moment ago can thus
    // lend in turn, which is why the entries name the direct neighbour and not record 9 each time.
    country(4, "DE");
    country(5, "DE");
    city(6, "DE", "Frankfurt", 50.1109f, 8.6821f);
    country(10, "FR");
    country(11, "FR");
    country(12, "FR");
    city(9, "FR", "Paris", 48.8566f, 2.3522f);
    const auto entries = fill_city_from_neighbours(hops);
    expect_location(hops[4], hops[6].location);
    expect_location(hops[5], hops[6].location);
    for (int k : {10, 11, 12})
        expect_location(hops[k], hops[9].location);
    // Forward fills each log once; the backward run logs nothing.
    EXPECT_EQ(entries, (std::vector<wxString>{
                           "10.0.10.1 takes the location of : 10.0.9.1",
                           "10.0.11.1 takes the location of : 10.0.10.1",
                           "10.0.12.1 takes the location of : 10.0.11.1"}));
    // A second call finds no country-only record left, so it changes and logs nothing.
    EXPECT_TRUE(fill_city_from_neighbours(hops).empty());
}

TEST_F(fill_fixture, earlier_neighbour_wins_when_both_qualify)
{
    city(7, "US", "Ashburn", 39.0438f, -77.4874f);
    country(8, "US");
    city(9, "US", "Chicago", 41.8781f, -87.6298f);
    // Both neighbours share the country of record 8, so only the order of the two directions
    // decides between them.
    fill_city_from_neighbours(hops);
    expect_location(hops[8], hops[7].location);
}

TEST_F(fill_fixture, records_without_a_fitting_neighbour_keep_their_values)
{
    city(1, "NL", "Amsterdam", 52.37f, 4.89f);
    country(2, "DE");          // neighbour in another country
    city(3, "BE", "Brussels", 50.85f, 4.35f);
    country(5, "GB");          // neighbour 6 has a country only
    country(6, "GB");
    // An empty country matches nothing, so this city cannot be lent to record 21.
    hops[20].location = {"", "Nowhere", 3.0f, 4.0f};  // city without country
    country(21, "US");
    EXPECT_TRUE(fill_city_from_neighbours(hops).empty());
    // The placeholder coordinates must survive as well, not just the empty city.
    expect_location(hops[2], {"DE", "", 1.0f, 2.0f});
    expect_location(hops[5], {"GB", "", 1.0f, 2.0f});
    expect_location(hops[6], {"GB", "", 1.0f, 2.0f});
    expect_location(hops[21], {"US", "", 1.0f, 2.0f});
}

TEST_F(fill_fixture, ends_of_the_table_look_one_way_only)
{
    country(0, "AU");
    city(1, "AU", "Sydney", -33.8591f, 151.2002f);
    city(28, "JP", "Tokyo", 35.6762f, 139.6503f);
    country(29, "jp");
    // Record 0 can look only at 1, and record 29 is filled from 28. Just the second is logged,
    // because only taking from an earlier neighbour makes an entry.
    const auto entries = fill_city_from_neighbours(hops);
    expect_location(hops[0], hops[1].location);
    expect_location(hops[29], hops[28].location);
    EXPECT_EQ(entries, (std::vector<wxString>{"10.0.29.1 takes the location of : 10.0.28.1"}));
}

// Routers further along a hop whose flows took several branches, and the
// lines between them.
TEST(map_command, branch_and_line_texts_are_exact)
{
    // The fields are those of a plotted hop; only the called function differs.
    EXPECT_EQ(branch_plot_command(located(2, "10.1.2.2", "NL", "Delft", 52.0116f, 4.3571f))
                  .utf8_string(),
              "plot_branch({ip_address : '10.1.2.2', node_number : '3', country_code : 'NL', "
              "city : 'Delft', latitude : '52.0116', longitude : '4.3571'});");
    EXPECT_EQ(line_command({2, "10.0.1.2", 3, "10.1.1.2"}).utf8_string(),
              "plot_line({from_node : '3', from_ip : '10.0.1.2', to_node : '4', "
              "to_ip : '10.1.1.2'});");
    // Line ends are numbered one above their hops, here 0 and 29 as '1' and '30', and both
    // addresses are escaped like the other texts.
    EXPECT_EQ(line_command({0, "a'b", 29, "c"}).utf8_string(),
              "plot_line({from_node : '1', from_ip : 'a\\'b', to_node : '30', to_ip : 'c'});");
}

namespace {

// One hop: each router with the flows that reached it there ("t3": TCP
// flow 3, "i0": the trace's own echo probes).
using hop_text = std::vector<std::pair<const char*, std::vector<const char*>>>;

// The position in the outer list is the hop. Entry 0 stands for the local machine and is left
// empty in the tables, while an empty entry further on is a silent hop that still keeps its place.
std::vector<flow_routes> path_of(const std::vector<hop_text>& hops)
{
    std::vector<flow_routes> path(hops.size());
    for (size_t hop = 0; hop < hops.size(); ++hop)
        for (const auto& [router, flows] : hops[hop])
            for (const char* f : flows) {
                // The letter picks the probe kind and the digits after it the flow, so "t3"
                // becomes TCP flow 3 and "i0" ICMP flow 0.
                const probe_kind kind = f[0] == 'i' ? probe_kind::icmp : probe_kind::tcp;
                path[hop].note({kind, static_cast<uint16_t>(std::atoi(f + 1))}, router, 0);
            }
    return path;
}

// Hops are written zero-based here, unlike the node numbers in the commands. Comparing the lists
// also checks the order of the lines.
std::vector<std::string> lines_text(const std::vector<map_line>& lines)
{
    std::vector<std::string> text;
    for (const map_line& l : lines)
        text.push_back(std::to_string(l.from_hop) + " " + l.from.utf8_string() + " > " +
                       std::to_string(l.to_hop) + " " + l.to.utf8_string());
    return text;
}

}  // namespace

TEST(map_command, lines_follow_the_flows_through_the_branches)
{
    // A line joins routers of adjacent hops only. A flow without an answer at the next hop does
    // not cost its router a line when that hop has a single router: B2 was reached only by the
    // ICMP probe, which C did not answer, yet "2 B2 > 3 C" is expected. Once any hop up to the end
    // has branches, the lines of unbranched hops are listed too; with no branches the list is
    // empty.
    struct {
        const char* name;
        std::vector<hop_text> hops;
        int end;
        std::vector<std::string> expected;
    } cases[] = {
        {"one router per hop: drawn as one line, no lines sent",
         {{}, {{"A", {"t0", "i0"}}}, {{"B", {"t0"}}}, {{"D", {"t0", "i0"}}}},
         3,
         {}},
        {"the two probe kinds split at hop 2; hop 3 answered only the TCP probe",
         {{}, {{"A", {"t0", "i0"}}}, {{"B1", {"t0"}}, {"B2", {"i0"}}}, {{"C", {"t0"}}}},
         3,
         {"0 L > 1 A", "1 A > 2 B1", "1 A > 2 B2", "2 B1 > 3 C", "2 B2 > 3 C"}},
        {"a 2-way diamond, then a 3-way one; flow 5 got no answer in the first",
         {{},
          {{"A", {"t1", "t2", "t3", "t4", "t5"}}},
          {{"B1", {"t1", "t3"}}, {"B2", {"t2", "t4"}}},
          {{"C", {"t1", "t2", "t3", "t4", "t5"}}},
          {{"D1", {"t1", "t4"}}, {"D2", {"t2"}}, {"D3", {"t3", "t5"}}},
          {{"E", {"t1"}}}},
         5,
         {"0 L > 1 A", "1 A > 2 B1", "1 A > 2 B2", "2 B1 > 3 C", "2 B2 > 3 C",
          "3 C > 4 D1", "3 C > 4 D2", "3 C > 4 D3", "4 D1 > 5 E", "4 D2 > 5 E", "4 D3 > 5 E"}},
        {"a silent hop has no place: no line spans it",
         {{}, {{"A1", {"t1"}}, {"A2", {"t2"}}}, {}, {{"C", {"t1", "t2"}}}},
         3,
         {"0 L > 1 A1", "0 L > 1 A2"}},
        {"branches beyond the end are not drawn",
         {{}, {{"A", {"t1", "t2"}}}, {{"B1", {"t1"}}, {"B2", {"t2"}}}},
         1,
         {}},
        {"an end beyond the hops known stops at the last",
         {{}, {{"A1", {"t1"}}, {"A2", {"t2"}}}},
         29,
         {"0 L > 1 A1", "0 L > 1 A2"}},
    };
    // The end is the last hop that may be drawn, and may lie past the path, as 29 does for a path
    // of two entries.
    for (const auto& c : cases)
        EXPECT_EQ(lines_text(branch_lines("L", path_of(c.hops), c.end)), c.expected) << c.name;
}

// Without the local machine's address the lines start at the first hop.
TEST(map_command, lines_without_the_local_machine_start_at_hop_one)
{
    const std::vector<hop_text> hops = {
        {}, {{"A", {"t1", "t2"}}}, {{"B1", {"t1"}}, {"B2", {"t2"}}}};
    EXPECT_EQ(lines_text(branch_lines("", path_of(hops), 2)),
              (std::vector<std::string>{"1 A > 2 B1", "1 A > 2 B2"}));
    // An empty path gives no lines, even with a local address and an end beyond it.
    EXPECT_TRUE(branch_lines("L", {}, 5).empty());
}
