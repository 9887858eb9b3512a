// Where the program's data files live: beside the running executable.
#pragma once

#include <wx/string.h>

// Full path of the running executable.
wxString program_path();

// Directory of the running executable, with the volume, native separators
// and no trailing separator. Needs a wx application object (console or GUI).
wxString program_directory();
