// Which location a hop shows, how its Location cell reads, and the fill-in
// that lends a country-only hop the city of a neighbour in the same country. A private
// address has no location of its own, so it borrows the one of the nearest
// public address before it on the route.
#pragma once

#include <vector>

#include <wx/string.h>

#include "hop_record.h"

// Whose location a reply for a hop shows.
struct location_source {
    // Address to look up; empty means the hop gets no location at all.
    wxString lookup_address;
    // When set, the hop's record takes new_location_address as its
    // location_address; otherwise that field is left as it is.
    bool borrowed = false;
    wxString new_location_address;
};

// reply: the reply record being applied; previous: the window's record of
// the hop before it (nullptr for the local machine); public_address: the
// machine's address as the Internet sees it.
location_source choose_location_source(const hop_record& reply,
                                       const hop_record* previous,
                                       const wxString& public_address);

// The Location cell: "CC/City", or, for a borrowed location, the looked-up
// location followed by the lender's address in brackets. slot is the hop's
// record after its location was stored (and possibly filled in from a
// neighbour); looked_up is the location as the lookup returned it.
wxString location_cell_text(const hop_record& slot, const geo_result& looked_up);

// The Log page entry for a hop that took the location of the hop before it.
wxString borrowed_location_log_entry(const hop_record& taker,
                                     const hop_record& lender);

// Gives every country-only record (country code set, city empty) the
// location of a city-level neighbour in the same country (the earlier
// neighbour first), carrying locations along runs of such records.
// Returns the Log page entries, in the order the fills happened.
std::vector<wxString> fill_city_from_neighbours(hop_record (&hops)[hop_capacity]);
