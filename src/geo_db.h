// City-level location of an address from the program's city database, found
// among its data files (program_dir.h): the legacy GeoIP city file
// "GeoLiteCity.dat" when present, else the first of "GeoLite2-City.mmdb" and
// "dbip-city-lite.mmdb". Each file is opened on its first lookup and stays
// open for the rest of the program (a file replaced later is not read
// again); one that cannot be opened is named once through the diagnostics
// sink (diagnostics.h). Lookups may come from several threads.
#pragma once

#include <wx/string.h>

#include "hop_record.h"

// `host` is a dotted IPv4 text, an IPv6 text (looked up in
// "GeoLite2-City.mmdb" or DB-IP's "dbip-city-lite-ipv6.mmdb") or a host
// name (resolved to its first IPv4 address). No database, no entry or an unresolvable name give empty texts
// and zero coordinates.
geo_result geo_lookup(const wxString& host);

// The same, with the databases looked up in `directory` only.
geo_result geo_lookup(const wxString& host, const wxString& directory);
