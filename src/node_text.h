// The texts of a node's detail windows, built from a copy of its record.
#pragma once

#include <wx/string.h>

#include "hop_record.h"

// Address, TTL and host name, then the location section. Coordinates are
// the stored 32-bit floats widened to double with six decimals and a full
// stop whatever the user's locale, so 151.2002 reads 151.200195.
wxString location_info_text(const hop_record& record);

// "Whois Data for <address>", a line break, then the whois text unchanged.
wxString whois_window_text(const hop_record& record);
