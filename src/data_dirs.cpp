/*
 * Builds both search paths by editing path parts, without looking at the disk; a program in the
 * root directory has no part to remove.
 */
#include "data_dirs.h"

#include <wx/filename.h>

std::vector<wxString> data_directories(const wxString& program_directory)
{
    wxFileName shared = wxFileName::DirName(program_directory);
    if (shared.GetDirCount() > 0)
        shared.RemoveLastDir();
    shared.AppendDir("share");
    shared.AppendDir("pathfinch");
    return {program_directory, shared.GetPath(wxPATH_GET_VOLUME)};
}
