#include "program_dir.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

wxString program_path() { return wxStandardPaths::Get().GetExecutablePath(); }

wxString program_directory()
{
    return wxFileName(program_path()).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
}
