// The findings on the Trace page: one line each under the results, kept
// up to date as answers and rounds come in.
#include "main_frame.h"

#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>

namespace {

// Lines of findings the page shows before the list scrolls: a trace rarely
// has more, and the results keep the rest of the page.
constexpr int findings_rows = 4;

// What identifies a finding while its figures change from round to round.
wxString key_of(const finding& f)
{
    return wxString(finding_name(f.kind)) + wxString::Format(" %d ", f.hop) + f.address;
}

bool same_texts(const std::vector<finding>& a, const std::vector<finding>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || a[i].hop != b[i].hop) return false;
    return true;
}

}  // namespace

wxWindow* larkhopFrame::create_findings_list(wxWindow* page)
{
    findings_list = new wxListBox(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxLB_SINGLE | wxLB_HSCROLL, wxDefaultValidator, "findings");
    findings_list->SetToolTip(_("What the answers mean; select one to select its hop"));
    // A list box row is a line of text with a few pixels of padding.
    findings_list->SetMinSize(wxSize(-1, findings_rows * (findings_list->GetCharHeight() + 6)));
    Connect(findings_list->GetId(), wxEVT_COMMAND_LISTBOX_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_finding_selected));
    return findings_list;
}

void larkhopFrame::show_findings(const trace_session& session)
{
    std::vector<finding> found = findings_of(session, hop_numbering::rows);
    if (same_texts(found, shown_findings)) return;
    const int selected = findings_list->GetSelection();
    const wxString selected_key =
        selected != wxNOT_FOUND && selected < static_cast<int>(shown_findings.size())
            ? key_of(shown_findings[selected])
            : wxString();
    wxArrayString texts;
    for (const finding& f : found) texts.Add(f.text);
    findings_list->Set(texts);
    shown_findings = std::move(found);
    for (size_t i = 0; i < shown_findings.size() && !selected_key.empty(); ++i)
        if (key_of(shown_findings[i]) == selected_key)
            findings_list->SetSelection(static_cast<int>(i));
}

void larkhopFrame::log_new_findings()
{
    for (const finding& f : shown_findings)
        if (logged_findings.insert(key_of(f)).second) append_log("Finding : " + f.text);
}

void larkhopFrame::clear_findings()
{
    findings_list->Clear();
    shown_findings.clear();
    logged_findings.clear();
}

void larkhopFrame::on_finding_selected(wxCommandEvent& event)
{
    const int index = event.GetSelection();
    if (index < 0 || index >= static_cast<int>(shown_findings.size())) return;
    select_row(shown_findings[index].hop);
}

void larkhopFrame::select_row(long row)
{
    if (row < 0 || row >= results_list->GetItemCount()) return;
    long item = -1;
    while ((item = results_list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
        if (item != row) results_list->SetItemState(item, 0, wxLIST_STATE_SELECTED);
    results_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    results_list->EnsureVisible(row);
}
