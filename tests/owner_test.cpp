/*
 * Checks which owner name lookup_owner finds in a whois answer. Each table row goes through
 * wide_from_network_text first, so decoding the UTF-8 bytes is part of what is tested. The
 * registry named in the text decides which key counts, and the last matching line gives the value.
 */
#include <gtest/gtest.h>

#include <string>

#include "owner.h"
#include "registry_fixtures.h"
#include "whois_text.h"

namespace {

// The answer is kept as bytes and the expected owner as wide characters, so the accented LACNIC
// name is compared after decoding. An empty owner means that none was found.
struct owner_case {
    const char* what;
    std::string whois_text;  // UTF-8
    const wchar_t* owner;
};

// Key matching is case-sensitive: arin.net answers use NetName, the others shown with a marker use
// netname. In the remark row the later line wins and its text after the last colon is "noc team",
// although REAL-NET came first.
const owner_case owner_cases[] = {
    // One answer of every registry.
    {"ARIN", registry_fixture::arin, L"EXAMPLE-BACKBONE"},
    {"RIPE", registry_fixture::ripe, L"EXAMPLE-LAN-NET"},
    {"APNIC", registry_fixture::apnic, L"EXAMPLE-AP"},
    {"LACNIC: owner, not ownerid or owner-c", registry_fixture::lacnic,
     L"Exemplo Telecomunica\u00e7\u00f5es Ltda"},
    {"AFRINIC", registry_fixture::afrinic, L"EXAMPLE-AFRICA-NET"},
    {"the root server's answer names no owner", registry_fixture::iana, L""},

    {"first registry, spaces and CR", "% [whois.apnic.net]\r\nnetname:        VALUE-NET\r\n",
     L"VALUE-NET"},
    {"second registry, the last NetName wins",
     "# whois.arin.net\nNetName: FIRST-NET\nNetHandle: x\nNetName: SECOND-NET\n", L"SECOND-NET"},
    {"second registry ignores netname in lower case",
     "# whois.arin.net\nNetName: UPPER-NET\nnetname: lower-net\n", L"UPPER-NET"},
    {"both first and second markers: the first registry's key",
     "whois.arin.net whois.apnic.net\nNetName: ARIN-STYLE\nnetname: APNIC-STYLE\n", L"APNIC-STYLE"},
    {"a remark that mentions the key matches too",
     "% ripe.net\nnetname: REAL-NET\nremarks: the netname is kept by: noc team\n", L"noc team"},
    {"a value with a colon gives the part after its last colon",
     "% ripe.net\nnetname: PART:TAIL\n", L"TAIL"},
    {"no marker: no owner, although a netname line exists", "netname: UNKNOWN-NET\n", L""},
    {"marker but no key line", "% ripe.net\ninetnum: 193.0.0.0 - 193.0.0.255\n", L""},
    {"empty text", "", L""},
};

TEST(lookup_owner, registry_answers_and_cases)
{
    for (const auto& c : owner_cases) {
        const wxString text = wide_from_network_text(c.whois_text);
        EXPECT_EQ(lookup_owner(text), wxString(c.owner)) << c.what;
    }
}

}  // namespace
