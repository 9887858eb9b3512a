/*
 * Looks for a data file in the directories that data_directories derives from the executable's
 * own, in their order, and takes the first hit. data_file_path turns a miss into a path beside the
 * executable, so callers get a path either way.
 */
#include "program_dir.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "data_dirs.h"

wxString program_path() { return wxStandardPaths::Get().GetExecutablePath(); }

wxString program_directory()
{
    return wxFileName(program_path()).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
}

wxString find_data_file(const wxString& name)
{
    for (const wxString& directory : data_directories(program_directory())) {
        const wxString path = directory + "/" + name;
        if (wxFileExists(path))
            return path;
    }
    return wxString();
}

wxString data_file_path(const wxString& name)
{
    const wxString found = find_data_file(name);
    return found.empty() ? program_directory() + "/" + name : found;
}
