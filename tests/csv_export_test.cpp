/*
 * Builds hop_record arrays, turns them into text with csv_text, and compares the result byte for
 * byte with the expected file. The format being held is one line of seven fields per record, each
 * line ended by CR LF, and one more CR LF after the last record. Quoting is checked on single
 * values through csv_field and then again inside a whole line. The final test repeats a small
 * export under the comma_locale fixture, which changes the process-wide locale and restores it
 * afterwards.
 */
#include "csv_export.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comma_locale.h"

namespace {

// What a default hop_record exports: hop number 0, five empty text fields and a zero time, so six
// commas in all.
const std::string empty_line = "0,,,,,,0.00\r\n";

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// Uses number for both hop and ttl. Names, city and owner are decoded explicitly as UTF-8, so
// "Köln" does not depend on the locale the test runs in.
hop_record hop(int number, const char* address, const char* name,
               const char* country, const char* city, const char* owner,
               double rtt)
{
    hop_record r;
    r.hop = number;
    r.ttl = number;
    r.kind = 1;
    r.address = address;
    r.host_name = wxString::FromUTF8(name);
    r.location.country_code = country;
    r.location.city = wxString::FromUTF8(city);
    r.owner = wxString::FromUTF8(owner);
    r.rtt_ms = rtt;
    return r;
}

}  // namespace

TEST(csv_export, before_any_trace_thirty_empty_lines_and_a_final_empty_line)
{
    // Untouched records still produce lines; the expected text also pins hop_capacity to 30.
    hop_record hops[hop_capacity];
    EXPECT_EQ(csv_text(hops, hop_capacity), repeat(empty_line, 30) + "\r\n");
}

// The window's records after a trace whose last answering hop is 12: the
// local machine (private, located through the public address), a private
// first hop borrowing the location of the public address before it, hops
// without answers, and a destination that answered both probe kinds.
TEST(csv_export, trace_of_twelve_hops)
{
    hop_record hops[hop_capacity];
    hops[0] = hop(0, "192.168.7.10", "", "AU", "Sydney", "", 0.0);
    hops[0].location_address = "203.0.113.9";
    hops[1] = hop(1, "192.168.7.1", "Private Network", "AU", "Sydney", "", 0.456);
    hops[1].location_address = "203.0.113.9";
    // 3.005 has no exact binary form; the nearest double lies slightly below it, hence 3.00 in the
    // expected line and not 3.01.
    hops[2] = hop(2, "198.51.100.1", "r2.example.test", "US", "Denver",
                  "EXAMPLE-NET", 3.005);
    for (int h = 3; h <= 11; ++h)
        hops[h] = hop(h, wxString::Format("198.51.100.%d", h).c_str(), "", "US",
                      "", "EXAMPLE-NET", 10.0 * h);
    // The reset also clears the hop number, so this line starts with 0 and not with 5.
    hops[5] = hop_record{};  // never answered
    hops[12] = hop(12, "203.0.113.80", "www.example.test", "DE", "Köln",
                   "DEST", 123.456);
    // Autonomous systems are not part of the file.
    hops[2].asn = 64500;
    hops[2].as_name = "Example Transit";
    hops[12].asn = 64501;

    // Hops 0 to 12 give 13 lines and the 17 empty ones fill the table up to 30. The city is
    // spelled in bytes because the output must be UTF-8.
    std::string expected = "0,192.168.7.10,,AU,Sydney,,0.00\r\n"
                           "1,192.168.7.1,Private Network,AU,Sydney,,0.46\r\n"
                           "2,198.51.100.1,r2.example.test,US,Denver,EXAMPLE-NET,3.00\r\n"
                           "3,198.51.100.3,,US,,EXAMPLE-NET,30.00\r\n"
                           "4,198.51.100.4,,US,,EXAMPLE-NET,40.00\r\n" +
                           empty_line +
                           "6,198.51.100.6,,US,,EXAMPLE-NET,60.00\r\n"
                           "7,198.51.100.7,,US,,EXAMPLE-NET,70.00\r\n"
                           "8,198.51.100.8,,US,,EXAMPLE-NET,80.00\r\n"
                           "9,198.51.100.9,,US,,EXAMPLE-NET,90.00\r\n"
                           "10,198.51.100.10,,US,,EXAMPLE-NET,100.00\r\n"
                           "11,198.51.100.11,,US,,EXAMPLE-NET,110.00\r\n"
                           "12,203.0.113.80,www.example.test,DE,K\xc3\xb6ln,DEST,123.46\r\n" +
                           repeat(empty_line, 17) + "\r\n";
    EXPECT_EQ(csv_text(hops, hop_capacity), expected);
}

TEST(csv_export, awkward_values_stay_one_field)
{
    // A comma, a double quote, a CR or an LF makes the field quoted, and quotes inside it are
    // doubled: a lone quote becomes four. Semicolons, apostrophes and outer spaces leave the value
    // as it is.
    struct {
        const char* value;  // UTF-8
        const char* field;
    } cases[] = {
        {"AS64500 Example, Inc.", "\"AS64500 Example, Inc.\""},
        {"the \"best\" ISP", "\"the \"\"best\"\" ISP\""},
        {"\"", "\"\"\"\""},
        {"line one\r\nline two", "\"line one\r\nline two\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"it's; fine", "it's; fine"},
        {"  padded  ", "  padded  "},
        {"Zürich", "Z\xc3\xbcrich"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_field(wxString::FromUTF8(c.value)), c.field) << c.value;

    hop_record r = hop(3, "198.51.100.3", "a,b", "US", "Washington, D.C.",
                       "say \"hi\"", 1.0);
    EXPECT_EQ(csv_text(&r, 1),
              "3,198.51.100.3,\"a,b\",US,\"Washington, D.C.\",\"say \"\"hi\"\"\",1.00\r\n\r\n");
}

TEST(csv_export, times_round_to_two_decimals)
{
    // 20000.125 is exact in binary and so a true tie, which goes to the even digit: 20000.12.
    // 0.005001 lies above its tie and rounds up.
    const struct {
        double rtt;
        const char* text;
    } cases[] = {{0.0, "0.00"}, {0.004, "0.00"}, {0.005001, "0.01"},
                 {1.999, "2.00"}, {1234.5, "1234.50"}, {20000.125, "20000.12"}};
    for (const auto& c : cases) {
        hop_record r;
        r.rtt_ms = c.rtt;
        EXPECT_EQ(csv_text(&r, 1), std::string("0,,,,,,") + c.text + "\r\n\r\n");
    }
}

using csv_export_in_comma_locale = comma_locale;

TEST_F(csv_export_in_comma_locale, keeps_the_full_stop)
{
    // Under this locale plain printf formatting would give 12,50, and the extra comma would split
    // the time into two fields.
    hop_record r = hop(1, "198.51.100.1", "", "", "", "", 12.5);
    EXPECT_EQ(csv_text(&r, 1), "1,198.51.100.1,,,,,12.50\r\n\r\n");
}
