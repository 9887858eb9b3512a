// The Export button: the window's 30 records as a CSV file.
#include "main_frame.h"

#include <string>

#include <wx/filedlg.h>
#include <wx/file.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "csv_export.h"

void larkhopFrame::on_export(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Save Results"), wxEmptyString, wxEmptyString,
                        "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_CANCEL) return;
    const wxString path = dialog.GetPath();
    if (!export_to(path))
        wxMessageBox(wxString::Format(_("The results could not be saved to %s."), path),
                     _("Export"), wxOK | wxICON_ERROR, this);
}

bool larkhopFrame::export_to(const wxString& path)
{
    const std::string bytes = csv_text(hops, hop_capacity);
    // The file is written beside the old one and then renamed over it, so an
    // existing file is replaced whole or not at all. The toolkit's own error
    // messages are suppressed: the caller reports the failure once.
    wxLogNull quiet;
    wxTempFile file;
    const bool written = file.Open(path) && file.Write(bytes.data(), bytes.size()) &&
                         file.Commit();
    if (!written) {
        file.Discard();
        append_log("Unable to export the results to : " + path);
    }
    return written;
}
