/*
 * Checks the exact text that a hop_record is turned into: the location text, the short cells and
 * suffix for a row, the time cell and the whois text. Most tests fill a record, often starting
 * from example_record, pass it to location_info_text, cut the result with lines_of and compare
 * lines by index. A record without optional data gives 12 lines; autonomous system, interface,
 * label and received TTL data add lines near the top, so every index after them shifts.
 */
#include "node_text.h"

#include <vector>

#include <gtest/gtest.h>

#include "comma_locale.h"

namespace {

// Cuts at each '\n' and drops it, so "a\n\nb\n" gives "a", "" and "b"; a '\r' would stay in its
// line. Text after the last break fails the expectation and is left out of the result.
std::vector<wxString> lines_of(const wxString& text)
{
    std::vector<wxString> lines;
    wxString rest = text;
    int at;
    while ((at = rest.Find('\n')) != wxNOT_FOUND) {
        lines.push_back(rest.Left(at));
        rest = rest.Mid(at + 1);
    }
    EXPECT_TRUE(rest.empty()) << "text does not end with a line break";
    return lines;
}

// Both coordinates are whole numbers that a float holds exactly, so their six decimals are zeros.
// Tests that add optional data count their extra lines from this record's 12.
hop_record example_record()
{
    hop_record r;
    r.address = "192.0.2.1";
    r.ttl = 5;
    r.location.country_code = "US";
    r.location.latitude = 38.0f;
    r.location.longitude = -97.0f;
    return r;
}

}  // namespace

TEST(location_info_text, example_record_line_by_line)
{
    const std::vector<wxString> expected = {
        "IP Address : 192.0.2.1",
        "TTL : 5",
        "Hostname : ",
        "",
        "",
        "Location Information #### ",
        "",
        "Country Code : US",
        "City : ",
        "Latitude : 38.000000",
        "Longitude : -97.000000",
        "",
    };
    EXPECT_EQ(lines_of(location_info_text(example_record())), expected);
}

TEST(location_info_text, coordinates_show_the_float_rounding)
{
    // The stored value is the nearest float, and six decimals make the difference visible. Between
    // 128 and 256 neighbouring floats lie 2^-16, about 0.000015, apart, so 179.99999 becomes 180 -
    // 2^-16, shown as 179.999985.
    const struct {
        float stored;
        const char* shown;
    } cases[] = {{37.4192f, "37.419201"}, {-122.0574f, "-122.057404"},
                 {151.2002f, "151.200195"}, {0.0f, "0.000000"},
                 {-0.5f, "-0.500000"}, {179.99999f, "179.999985"}};
    for (const auto& c : cases) {
        hop_record r;
        r.location.latitude = c.stored;
        r.location.longitude = c.stored;
        const std::vector<wxString> lines = lines_of(location_info_text(r));
        // Stops the test before lines[9] and lines[10] could read past the end of a shorter
        // result.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[9], wxString("Latitude : ") + c.shown);
        EXPECT_EQ(lines[10], wxString("Longitude : ") + c.shown);
    }
}

TEST(location_info_text, values_are_inserted_unchanged)
{
    hop_record r;
    r.address = "203.0.113.80";
    r.ttl = 12;
    r.host_name = "www.example.test";
    r.location.country_code = "DE";
    r.location.city = wxString::FromUTF8("Köln");
    const std::vector<wxString> lines = lines_of(location_info_text(r));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[1], "TTL : 12");
    EXPECT_EQ(lines[2], "Hostname : www.example.test");
    EXPECT_EQ(lines[8], wxString::FromUTF8("City : Köln"));
}

// A hop with an autonomous system has one line more, after the host name.
TEST(location_info_text, autonomous_system_after_the_host_name)
{
    hop_record r = example_record();
    r.host_name = "r2.bed.test";
    // Above 2147483647, the largest signed 32-bit value: formatted as signed it would come out
    // negative.
    r.asn = 4200000000u;
    r.as_name = "Example, Transit";
    const std::vector<wxString> lines = lines_of(location_info_text(r));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[2], "Hostname : r2.bed.test");
    EXPECT_EQ(lines[3], "AS : AS4200000000 Example, Transit");
    EXPECT_EQ(lines[6], "Location Information #### ");
    r.as_name.clear();
    EXPECT_EQ(lines_of(location_info_text(r))[3], "AS : AS4200000000");
    EXPECT_EQ(as_text(r), "AS4200000000");
    // The number alone decides: with 0, a name still in the record brings back neither the text
    // nor the line.
    r.asn = 0;
    r.as_name = "left from before";
    EXPECT_EQ(as_text(r), "");
    EXPECT_EQ(lines_of(location_info_text(r)).size(), 12u);
}

// What the router said of itself: a line for the interface, one per label,
// after the host name; and the cells that show it in a row.
TEST(location_info_text, interface_and_labels_after_the_host_name)
{
    hop_record r = example_record();
    r.interface.name = "left3";
    r.interface.ifindex = 23;
    r.interface.address = parse_address("10.0.2.2");
    r.interface.mtu = 1492;
    // Three added lines, one for the interface and two for the labels, make 12 into 15 and move
    // the location heading from index 5 to 8.
    r.mpls = {{24001, 0, false, 1}, {16, 5, true, 254}};
    const std::vector<wxString> lines = lines_of(location_info_text(r));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[3], "Interface : left3 , ifIndex 23 , 10.0.2.2 , MTU 1492");
    EXPECT_EQ(lines[4], "MPLS : label 24001 , TC 0 , S 0 , TTL 1");
    EXPECT_EQ(lines[5], "MPLS : label 16 , TC 5 , S 1 , TTL 254");
    EXPECT_EQ(lines[8], "Location Information #### ");
    EXPECT_EQ(interface_cell_text(r.interface), "left3");
    EXPECT_EQ(extension_suffix(r), " (left3) [MPLS 24001 16]");

    // The cell takes the name first, then the ifIndex. An MTU alone earns a line in the text but
    // leaves the cell empty.
    const struct {
        interface_info interface;
        const char* cell;
        const char* line;  // null: none
    } cases[] = {
        {{}, "", nullptr},
        {{interface_role::incoming, 7, std::nullopt, "", std::nullopt}, "ifIndex 7",
         "Interface : ifIndex 7"},
        {{interface_role::incoming, std::nullopt, std::nullopt, "", 1400}, "",
         "Interface : MTU 1400"},
    };
    for (const auto& c : cases) {
        hop_record plain = example_record();
        plain.interface = c.interface;
        EXPECT_EQ(interface_cell_text(c.interface), c.cell);
        const std::vector<wxString> got = lines_of(location_info_text(plain));
        if (c.line)
            EXPECT_EQ(got[3], c.line);
        else
            EXPECT_EQ(got.size(), 12u);
        // These records carry no labels, so the suffix is just the cell in brackets, " (ifIndex
        // 7)", or nothing when the cell is empty.
        EXPECT_EQ(extension_suffix(plain), c.cell[0] ? wxString(" (") + c.cell + ")" : wxString());
    }
}

TEST(time_cell_text, two_decimals_and_unit)
{
    EXPECT_EQ(time_cell_text(0.0), "0.00 ms");
    EXPECT_EQ(time_cell_text(0.108), "0.11 ms");
    EXPECT_EQ(time_cell_text(1234.5), "1234.50 ms");
}

using node_text_in_comma_locale = comma_locale;

// Under a locale with a decimal comma, printf-style formatting would write 12,50 instead of 12.50.
TEST_F(node_text_in_comma_locale, keeps_the_full_stop)
{
    const std::vector<wxString> lines = lines_of(location_info_text(example_record()));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[9], "Latitude : 38.000000");
    EXPECT_EQ(lines[10], "Longitude : -97.000000");
    EXPECT_EQ(time_cell_text(12.5), "12.50 ms");
}

// Compared whole, not through lines_of, because no break is added after the whois text and its own
// '\r' and blank lines must survive.
TEST(whois_window_text, heading_then_the_text_unchanged)
{
    hop_record r;
    r.address = "198.51.100.1";
    EXPECT_EQ(whois_window_text(r), "Whois Data for 198.51.100.1\n");
    r.whois_text = "No whois data";
    EXPECT_EQ(whois_window_text(r), "Whois Data for 198.51.100.1\nNo whois data");
    r.whois_text = "\r\ninetnum: 198.51.100.0 - 198.51.100.255\r\n  \n";
    EXPECT_EQ(whois_window_text(r),
              "Whois Data for 198.51.100.1\n\r\ninetnum: 198.51.100.0 - "
              "198.51.100.255\r\n  \n");
}

// The way back of the hop's latest answer follows its TTL, when it is known.
TEST(location_info_text, way_back_after_the_ttl)
{
    hop_record r = example_record();
    r.reply_ttl = 62;
    const std::vector<wxString> lines = lines_of(location_info_text(r));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[1], "TTL : 5");
    // 62 gives 3, which fits a start of 64: 64 - 62 + 1.
    EXPECT_EQ(lines[2], "Received TTL : 62");
    EXPECT_EQ(lines[3], "Return Hops : 3");
    EXPECT_EQ(lines[4], "Hostname : ");
}
