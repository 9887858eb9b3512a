#include <gtest/gtest.h>

#include <string>

#include "whois_text.h"

namespace {

struct referral_case {
    const char* what;
    std::string response;
    std::string referral;
};

const referral_case referral_cases[] = {
    {"IANA answer with CR LF", "% IANA WHOIS server\r\n\r\nrefer:        whois.ripe.net\r\n\r\n"
                               "inetnum:      193.0.0.0 - 193.255.255.255\r\nwhois:        whois.ripe.net\r\n",
     "whois.ripe.net"},
    {"label before the name, LF only", "refer: whois.arin.net\n", "whois.arin.net"},
    {"trailing blanks and tabs", "whois:  whois.apnic.net \t \r\n", "whois.apnic.net"},
    {"text after the name stays", "whois: whois.example.net see below\n", "whois.example.net see below"},
    {"only the first line counts", "a\nwhois: whois.lacnic.net\nwhois: whois.ripe.net\n", "whois.lacnic.net"},
    {"first occurrence in the line", "x whois.one.net whois.two.net\n", "whois.one.net whois.two.net"},
    {"no line end at the end", "refer: whois.afrinic.net", "whois.afrinic.net"},
    {"capitals do not count", "% IANA WHOIS server\nrefer: WHOIS.RIPE.NET\nWhois.arin.net\n", ""},
    {"nothing", "", ""},
    {"no referral", "% This query returned 0 objects.\n", ""},
    {"text after a NUL is not read", std::string("no\0refer: whois.ripe.net\n", 26), ""},
};

TEST(find_referral, cases)
{
    for (const auto& c : referral_cases) EXPECT_EQ(find_referral(c.response), c.referral) << c.what;
}

TEST(wide_from_network_text, utf8_latin1_and_nul)
{
    EXPECT_EQ(wide_from_network_text("plain"), "plain");
    EXPECT_EQ(wide_from_network_text("M\xc3\xbcnchen"), wxString(L"M\u00fcnchen"));
    // Not UTF-8: read as ISO-8859-1 instead of being lost.
    EXPECT_EQ(wide_from_network_text("S\xe3o Paulo"), wxString(L"S\u00e3o Paulo"));
    // Overlong forms (a NUL, a '/'), encoded surrogates, code points past
    // U+10FFFF and cut sequences are not UTF-8: byte by byte, so that no NUL
    // hides inside the text and it converts back to UTF-8 for the page, the
    // CSV file and the log.
    for (const char* bytes : {"a\xe0\x80\x80z", "a\xe0\x80\xafz", "a\xf0\x8f\xbf\xbf", "a\xc1\xbf",
                              "a\xed\xa0\x80", "a\xf4\x90\x80\x80", "a\xe2\x82", "a\xf8\x88\x80\x80\x80"}) {
        const wxString text = wide_from_network_text(bytes);
        EXPECT_EQ(text, wxString(bytes, wxConvISO8859_1)) << bytes;
        EXPECT_EQ(wxString::FromUTF8(text.utf8_str()), text) << bytes;
    }
    EXPECT_EQ(wide_from_network_text("\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xe0\xa0\x80 \xed\x9f\xbf"),
              wxString(L"\U0001F600 \U0010FFFF \u0800 \ud7ff"));
    EXPECT_EQ(wide_from_network_text(std::string("cut\0off", 7)), "cut");
    EXPECT_EQ(wide_from_network_text(""), "");
}

}  // namespace
