// How each record of a trace merges into the table of 30 hop records that a
// front end keeps, one per hop: the window's rows and the console's table
// are filled the same way.
#pragma once

#include <functional>

#include <wx/string.h>

#include "hop_record.h"

// Looks up the location of a dotted address (or host name).
using location_lookup = std::function<geo_result(const wxString&)>;
// Looks up the autonomous system of a dotted address.
using as_lookup = std::function<as_info(const wxString&)>;

// A reply record (kind 1) for hops[reply.hop]: address, hop, TTL and time
// are replaced, a reply flag (and an unreachable's code) once set stays set,
// and the hop takes its own location or, for a private address, the one of
// the nearest public address before it (for the local machine,
// public_address). The hop takes the autonomous system of its own address;
// a private address has none and borrows none. Returns the location as
// `locate` gave it, before any fill-in from neighbours. reply.hop must lie in 0..hop_capacity-1.
geo_result merge_reply(hop_record (&hops)[hop_capacity], const hop_record& reply,
                       const wxString& public_address, const location_lookup& locate,
                       const as_lookup& as_of);

// A lookup record (kind 2): host name, whois text and owner.
void merge_lookup(hop_record& slot, const hop_record& lookup);
