// Where the program's data files (the About and map pages, the map
// libraries, the city databases) are looked for.
#pragma once

#include <vector>

#include <wx/string.h>

// The directories to search, in order: the executable's own directory, where
// a build directory holds the copies the build makes, then share/pathfinch
// beside the executable's parent, where an installation keeps them
// (/usr/bin/pathfinch reads /usr/share/pathfinch). `program_directory` is
// absolute, without a trailing separator; so are the results.
std::vector<wxString> data_directories(const wxString& program_directory);
