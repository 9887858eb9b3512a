// Whois answers in the layouts the registries use, written for these tests
// after the registries' published answer formats (comment headers, field
// names, alignment). Addresses and names are made up; ARIN, RIPE and AFRINIC
// answer with CR LF line ends, the others here with LF.
#pragma once

namespace registry_fixture {

// The root server's answer: "refer:" first, "whois:" further down.
constexpr const char* iana =
    "% IANA WHOIS server\n"
    "% for more information on IANA, visit http://www.iana.org\n"
    "% This query returned 1 object\n"
    "\n"
    "refer:        whois.ripe.net\n"
    "\n"
    "inetnum:      193.0.0.0 - 193.255.255.255\n"
    "organisation: RIPE NCC\n"
    "status:       ALLOCATED\n"
    "\n"
    "whois:        whois.ripe.net\n"
    "\n"
    "changed:      1993-05\n"
    "source:       IANA\n"
    "\n";

// Starts with an empty line and marks comments with "#", where the other answers use "%". The
// network stands twice, as a range and as a CIDR block, and the holder is under "Organization:"
// with its handle in parentheses. The comment block returns after the data, so the last lines hold
// no fields.
constexpr const char* arin =
    "\r\n"
    "#\r\n"
    "# ARIN WHOIS data and services are subject to the Terms of Use\r\n"
    "# available at: https://www.arin.net/resources/registry/whois/tou/\r\n"
    "#\r\n"
    "# Query terms are ambiguous.  The query is assumed to be:\r\n"
    "#     \"n 198.51.100.7\"\r\n"
    "#\r\n"
    "# Use \"?\" to get help.\r\n"
    "#\r\n"
    "\r\n"
    "NetRange:       198.51.100.0 - 198.51.100.255\r\n"
    "CIDR:           198.51.100.0/24\r\n"
    "NetName:        EXAMPLE-BACKBONE\r\n"
    "NetHandle:      NET-198-51-100-0-1\r\n"
    "Parent:         NET198 (NET-198-0-0-0-0)\r\n"
    "NetType:        Direct Allocation\r\n"
    "Organization:   Example Carrier Inc. (EXCA)\r\n"
    "Ref:            https://rdap.arin.net/registry/ip/198.51.100.0\r\n"
    "\r\n"
    "#\r\n"
    "# ARIN WHOIS data and services are subject to the Terms of Use\r\n"
    "# available at: https://www.arin.net/resources/registry/whois/tou/\r\n"
    "# whois.arin.net\r\n"
    "#\r\n";

constexpr const char* ripe =
    "% This is the RIPE Database query service.\r\n"
    "% The objects are in RPSL format.\r\n"
    "%\r\n"
    "% The RIPE Database is subject to Terms and Conditions.\r\n"
    "% See https://docs.db.ripe.net/terms-conditions.html\r\n"
    "\r\n"
    "% Information related to '193.0.6.0 - 193.0.7.255'\r\n"
    "\r\n"
    "inetnum:        193.0.6.0 - 193.0.7.255\r\n"
    "netname:        EXAMPLE-LAN-NET\r\n"
    "descr:          Example office network\r\n"
    "country:        NL\r\n"
    "admin-c:        EX123-RIPE\r\n"
    "status:         ASSIGNED PA\r\n"
    "source:         RIPE # Filtered\r\n"
    "\r\n";

// The first line names the server in brackets behind a "%", so it is a comment and not a field.
// The holder's name is in "descr:", while "netname:" holds only a short label.
constexpr const char* apnic =
    "% [whois.apnic.net]\n"
    "% Whois data copyright terms    http://www.apnic.net/db/dbcopyright.html\n"
    "\n"
    "% Information related to '203.0.113.0 - 203.0.113.255'\n"
    "\n"
    "inetnum:        203.0.113.0 - 203.0.113.255\n"
    "netname:        EXAMPLE-AP\n"
    "descr:          Example Pacific Networks\n"
    "country:        AU\n"
    "mnt-by:         MAINT-EXAMPLE-AP\n"
    "source:         APNIC\n"
    "\n";

// Here "inetnum:" is a CIDR block instead of a range, and the holder is under "owner:", with no
// "netname:" or "descr:". The owner's name has UTF-8 letters outside ASCII. Its literal is split
// after \xb5 because a hex escape takes in every hex digit that follows: joined up, the "e" of
// "es" would become part of the escape. A second block after the empty line describes a contact,
// not the network.
constexpr const char* lacnic =
    "\n"
    "% Joint Whois - whois.lacnic.net\n"
    "%  This server accepts and responds to queries about LACNIC resources.\n"
    "\n"
    "inetnum:     200.160.0.0/20\n"
    "status:      allocated\n"
    "owner:       Exemplo Telecomunica\xc3\xa7\xc3\xb5" "es Ltda\n"
    "ownerid:     012.345.678/0001-90\n"
    "responsible: Maria Exemplo\n"
    "country:     BR\n"
    "owner-c:     MEX\n"
    "tech-c:      MEX\n"
    "created:     20040101\n"
    "\n"
    "nic-hdl-br:  MEX\n"
    "person:      Maria Exemplo\n"
    "\n";

constexpr const char* afrinic =
    "% This is the AfriNIC Whois server.\r\n"
    "% The AFRINIC whois database is subject to the following terms of Use.\r\n"
    "% See https://afrinic.net/whois/terms\r\n"
    "\r\n"
    "% Information related to '196.216.2.0 - 196.216.3.255'\r\n"
    "\r\n"
    "inetnum:        196.216.2.0 - 196.216.3.255\r\n"
    "netname:        EXAMPLE-AFRICA-NET\r\n"
    "descr:          Example Networks Ltd\r\n"
    "country:        MU\r\n"
    "status:         ASSIGNED PA\r\n"
    "source:         AFRINIC # Filtered\r\n"
    "\r\n";

}  // namespace registry_fixture
