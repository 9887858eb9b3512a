// Where the running program and its data files live.
#pragma once

#include <wx/string.h>

// Full path of the running executable.
wxString program_path();

// Directory of the running executable, with the volume, native separators
// and no trailing separator. Needs a wx application object (console or GUI),
// as do the two below.
wxString program_directory();

// Full path of the data file `name` in the first of data_directories() that
// holds it; empty when none does.
wxString find_data_file(const wxString& name);

// The same, but the path beside the executable when no directory holds the
// file, so that whoever opens it reports it missing where it always has.
wxString data_file_path(const wxString& name);
