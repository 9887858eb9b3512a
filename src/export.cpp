// The Export button and File > Export Statistics: the window's 30 records,
// or the statistics of a repeating trace, as a CSV file.
#include "main_frame.h"

#include <algorithm>
#include <iterator>
#include <string>

#include <wx/filedlg.h>
#include <wx/file.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "csv_export.h"
#include "pathfinch.h"
#include "router_cells.h"
#include "branch_report.h"
#include "statistics_report.h"

namespace {

// The file is written beside the old one and then renamed over it, so an
// existing file is replaced whole or not at all. The toolkit's own error
// messages are suppressed: the caller reports the failure once.
bool replace_file(const wxString& path, const std::string& bytes)
{
    wxLogNull quiet;
    wxTempFile file;
    const bool written =
        file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
    if (!written) file.Discard();
    return written;
}

wxString ask_for_csv_path(wxWindow* parent, const wxString& title)
{
    wxFileDialog dialog(parent, title, wxEmptyString, wxEmptyString, "CSV files (*.csv)|*.csv",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    return dialog.ShowModal() == wxID_CANCEL ? wxString() : dialog.GetPath();
}

}  // namespace

void larkhopFrame::on_export(wxCommandEvent&)
{
    const wxString path = ask_for_csv_path(this, _("Save Results"));
    if (path.empty()) return;
    if (!export_to(path))
        wxMessageBox(wxString::Format(_("The results could not be saved to %s."), path),
                     _("Export"), wxOK | wxICON_ERROR, this);
}

bool larkhopFrame::export_to(const wxString& path)
{
    hop_record records[hop_capacity];
    std::copy(std::begin(hops), std::end(hops), std::begin(records));
    if (const trace_session* shown = shown_session())
        join_split_addresses(records, hop_capacity, *shown);
    const bool written = replace_file(path, csv_text(records, hop_capacity));
    if (!written) append_log("Unable to export the results to : " + path);
    return written;
}

void larkhopFrame::on_export_statistics(wxCommandEvent&)
{
    if (shown_session() == nullptr || shown_session()->statistics().rounds_completed() == 0) {
        wxMessageBox(_("There are no statistics yet: tick Repeat and trace first."),
                     _("Export Statistics"), wxOK | wxICON_INFORMATION, this);
        return;
    }
    const wxString path = ask_for_csv_path(this, _("Save Statistics"));
    if (path.empty()) return;
    if (!export_statistics_to(path))
        wxMessageBox(wxString::Format(_("The statistics could not be saved to %s."), path),
                     _("Export Statistics"), wxOK | wxICON_ERROR, this);
}

bool larkhopFrame::export_statistics_to(const wxString& path)
{
    const std::string bytes =
        shown_session() ? statistics_csv(shown_session()->statistics()) +
                              branch_csv(shown_session()->branches())
                        : statistics_csv({});
    const bool written = replace_file(path, bytes);
    if (!written) append_log("Unable to export the statistics to : " + path);
    return written;
}
