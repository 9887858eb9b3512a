// The JavaScript statements that drive the map page, the texts the Log page
// shows for them, and the fill-in that lends a country-only hop the city of
// a neighbour in the same country.
#pragma once

#include <vector>

#include <wx/string.h>

#include "hop_record.h"

// A coordinate as a default-formatted stream writes a float in the "C"
// locale: 6 significant digits, no trailing zeros ("-122.057", "38", "0").
wxString map_coordinate_text(float degrees);

// Content of a single-quoted JavaScript literal that reads back as text.
wxString js_single_quoted(const wxString& text);

// plot({ip_address : '...', node_number : '...', ...}); for one record;
// as_number and as_name follow the coordinates for a hop with an
// autonomous system.
wxString plot_command(const hop_record& record);

// "clear_map();"
wxString clear_command();

// The Log page entry written after a plot command was run.
wxString plot_log_entry(const wxString& command);

// The Log page entry for a hop that took the location of the hop before it.
wxString borrowed_location_log_entry(const hop_record& taker,
                                     const hop_record& lender);

// Gives every country-only record (country code set, city empty) the
// location of a city-level neighbour in the same country (the earlier
// neighbour first), carrying locations along runs of such records.
// Returns the Log page entries, in the order the fills happened.
std::vector<wxString> fill_city_from_neighbours(hop_record (&hops)[hop_capacity]);
