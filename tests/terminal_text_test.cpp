// Text from the network on its way to a terminal (pathfinch-cli's table,
// log and lookup lines) and to the window (cells, detail texts, Log page):
// control characters are shown instead of acting, bidirectional overrides
// reorder nothing, and everything else arrives as it was.
#include "terminal_text.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_output.h"
#include "fuzz/text_oracles.h"
#include "node_text.h"

namespace {

// Bytes as a host name or a whois answer may hold them.
const struct {
    std::string raw;
    const char* shown;
} terminal_cases[] = {
    {"", ""},
    {"r2.bed.test", "r2.bed.test"},
    {"K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x99\x82",
     "K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x99\x82"},
    {"back\\slash \\e", "back\\slash \\e"},
    // Title, screen clear and colour, clipboard write.
    {"EVIL\x1B]0;pwned\x07", "EVIL\\e]0;pwned\\x07"},
    {"\x1B[2J\x1B[H\x1B[31mRED\x1B[0m", "\\e[2J\\e[H\\e[31mRED\\e[0m"},
    {"\x1B]52;c;cm0gLXJmIH4K\x07", "\\e]52;c;cm0gLXJmIH4K\\x07"},
    {"innocent\rEVIL\b\x7F", "innocent\\rEVIL\\x08\\x7f"},
    {std::string("a\tb\nc\0d\x1F", 8), "a\\tb\\nc\\x00d\\x1f"},
    // C1 controls: as characters in UTF-8, and as bytes that are not UTF-8.
    {"\xC2\x9B"
     "2J \xC2\x85 \xC2\x80\xC2\x9F \xC2\xA0",
     "\\u009b2J \\u0085 \\u0080\\u009f \xC2\xA0"},
    {"\x9B"
     "2J caf\xE9",
     "\\x9b2J caf\\xe9"},
    // Overlong, surrogate, past U+10FFFF, cut short.
    {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x80",
     "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x80"},
    // Bidirectional overrides, embeddings, isolates and marks; the
    // characters beside them are ordinary.
    {"EVIL\xE2\x80\xAEgnp.exe", "EVIL\\u202egnp.exe"},
    {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD "
     "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
     "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
    {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C \xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\\u200e\\u200f\\u061c \xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
};

}  // namespace

TEST(terminal_safe_text, shows_controls_and_keeps_printable_text)
{
    for (const auto& c : terminal_cases) {
        const std::string shown = terminal_safe_text(c.raw);
        EXPECT_EQ(shown, c.shown) << c.raw;
        EXPECT_TRUE(oracle::terminal_text(shown)) << c.raw;
    }
}

TEST(bidi_controls_shown, only_overrides_embeddings_and_isolates)
{
    const struct {
        const char* raw;
        const char* shown;
    } cases[] = {
        {"EXAMPLE-LAN-NET", "EXAMPLE-LAN-NET"},
        {"Exemplo Telecomunica\xC3\xA7\xC3\xB5"
         "es",
         "Exemplo Telecomunica\xC3\xA7\xC3\xB5"
         "es"},
        // Hebrew with a right-to-left mark, and control characters, which
        // the toolkit draws harmlessly: unchanged.
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F 1",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F 1"},
        {"a\tb\x1B[31m", "a\tb\x1B[31m"},
        {"EVIL\xE2\x80\xAEgnp.exe", "EVIL\\u202egnp.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD "
         "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bidi_controls_shown(wxString::FromUTF8(c.raw)).utf8_string(), c.shown) << c.raw;

    hop_record r;
    r.address = "198.51.100.20";
    r.host_name = wxString::FromUTF8("r2\xE2\x80\xAEtset.deb");
    r.whois_text = wxString::FromUTF8("netname: EVIL\xE2\x81\xA7"
                                      "1\n");
    EXPECT_NE(location_info_text(r).Find("Hostname : r2\\u202etset.deb\n"), wxNOT_FOUND);
    EXPECT_EQ(whois_window_text(r), "Whois Data for 198.51.100.20\nnetname: EVIL\\u20671\n");
}

// The console's table shows every hostile cell as escapes, in columns that
// still line up; the JSON document escapes C0 controls itself and carries
// every text back exactly.
TEST(terminal_safe_text, cli_table_and_json)
{
    trace_session trace(1, "");
    trace.set_destination("198.51.100.20");
    hop_record reply;
    reply.hop = reply.ttl = 2;
    reply.kind = 1;
    reply.address = "198.51.100.20";
    reply.tcp_reply = true;
    bool fresh = false;
    trace.apply_reply(reply, 0, 1.0,
                      [](const wxString&) {
                          geo_result found;
                          found.country_code = "US";
                          found.city = wxString::FromUTF8("\x1B[2JDenver");
                          return found;
                      },
                      [](const wxString&) {
                          return as_info{64500, wxString::FromUTF8("AS\x1B[31mRed")};
                      },
                      fresh);
    hop_record lookup;
    lookup.kind = 2;
    lookup.address = reply.address;
    lookup.host_name = wxString::FromUTF8("r2\x1B]0;pwned\x07");
    lookup.owner = wxString::FromUTF8("innocent\rEVIL\xE2\x80\xAE\xC2\x9B"
                                      "2J");
    trace.apply_lookup(lookup);
    const hop_record& r = trace.record(2);
    const std::vector<std::string> lines = table_lines(trace, finished_title(trace));
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines)
        EXPECT_TRUE(oracle::terminal_text(line)) << line;
    const std::string& heading = lines[1];
    const std::string& row = lines[4];
    EXPECT_EQ(row.find("r2\\e]0;pwned\\x07"), heading.find("host")) << row;
    EXPECT_EQ(row.find("US/\\e[2JDenver"), heading.find("location")) << row;
    EXPECT_EQ(row.find("innocent\\rEVIL\\u202e\\u009b2J"), heading.find("owner")) << row;
    EXPECT_NE(row.find("AS64500 AS\\e[31mRed"), std::string::npos) << row;

    const std::string json = json_text(trace);
    for (const char c : json)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_NE(json.find("\"r2\\u001b]0;pwned\\u0007\""), std::string::npos) << json;
    EXPECT_NE(json.find("innocent\\rEVIL"), std::string::npos) << json;
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["hops"][0]["host_name"], r.host_name.utf8_string());
    EXPECT_EQ(parsed["hops"][0]["owner"], r.owner.utf8_string());
}
