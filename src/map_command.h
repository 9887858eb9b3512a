// The JavaScript statements that drive the map page and the texts the Log
// page shows for them.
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
