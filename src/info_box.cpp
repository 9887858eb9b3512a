/*
 * Builds the dialog once in its constructor: a text area, a line and an OK button, stacked in one
 * column on a panel. Callers add text afterwards through set_text, and either OK or the Escape key
 * closes the window.
 */
#include "info_box.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

info_box::info_box()
    : wxDialog(nullptr, wxID_ANY, _("Information"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    Connect(GetId(), wxEVT_KEY_UP, wxKeyEventHandler(info_box::on_key_up));

    auto* grid = new wxFlexGridSizer(3, 1, 10, 25);
    auto* panel = new wxPanel(this, wxNewId(), wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER);
    text_field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(330, 250),
                                wxTE_MULTILINE);
    grid->Add(text_field, 1, wxEXPAND | wxALL, 10);
    grid->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL),
              1, wxEXPAND, 0);

    auto* ok = new wxButton(panel, wxID_ANY, _("&OK"), wxDefaultPosition, wxDefaultSize, 0);
    grid->Add(ok, 0, wxALL | wxALIGN_RIGHT, 10);
    // A button click is a command event, which travels up from the panel to the dialog, so it can
    // be caught here by the button's id.
    Connect(ok->GetId(), wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(info_box::on_ok));

    grid->AddGrowableCol(0, 1);
    panel->SetSizer(grid, true);
    // The sizer belongs to the panel but sizes the dialog, so the window opens just large enough
    // for its content.
    grid->Fit(this);
    ok->SetFocus();
}

// Text is appended, so a second call adds to what is shown, while last_text holds just the latest
// piece.
void info_box::set_text(wxString text)
{
    last_text = text;
    text_field->AppendText(text);
}

void info_box::on_ok(wxCommandEvent&) { Close(true); }

void info_box::on_key_up(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close(true);
}
