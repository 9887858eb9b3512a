/*
 * Builds a dialog in its constructor: one panel whose single-column sizer stacks a title, an HTML
 * page, the build text, a line and an OK button. The handlers are connected on the dialog by the
 * child's id, since command events rise from a child window to its parents. A clicked link goes to
 * the user's browser, while OK ends in Close.
 */
#include "about_box.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/version.h>

#include "program_dir.h"

wxString about_build_text() { return wxString(wxVERSION_STRING) + "-Linux" + "-Unicode build"; }

about_box::about_box()
    : wxDialog(nullptr, wxID_ANY, _("About AppName"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    Connect(GetId(), wxEVT_KEY_UP, wxKeyEventHandler(about_box::on_key_up));
    // Must run before LoadPage below: without the handlers, wxWidgets cannot decode images such as
    // PNG or JPEG in the page.
    wxInitAllImageHandlers();

    // Five rows for the five items added below; a sixth item needs a higher row count.
    auto* grid = new wxFlexGridSizer(5, 1, 10, 25);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    panel->SetBackgroundColour(wxColour(240, 240, 240));

    auto* title = new wxStaticText(panel, wxID_ANY, wxGetTranslation(wxTheApp->GetAppName()),
                                   wxDefaultPosition, wxDefaultSize, 0, "staticText");
    title->SetForegroundColour(wxColour(220, 0, 0));
    title->SetFont(wxFont(24, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                          wxEmptyString, wxFONTENCODING_DEFAULT));
    // GTK measures a label in its new font only once it is on the screen,
    // after the dialog has been fitted; measured here, the title gets its
    // room and the OK button is not cut off at the bottom.
    title->SetMinSize(title->GetTextExtent(title->GetLabel()));
    grid->Add(title, 1, wxALL | wxEXPAND, 10);

    auto* page = new wxHtmlWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(330, 250),
                                  wxHW_DEFAULT_STYLE, "htmlWindow");
    page->LoadPage(data_file_path("about.html"));
    // The id was given out when the window was created with wxID_ANY, so it can only be read
    // afterwards.
    Connect(page->GetId(), wxEVT_COMMAND_HTML_LINK_CLICKED,
            wxHtmlLinkEventHandler(about_box::on_link));
    grid->Add(page, 1, wxALL | wxEXPAND, 10);

    auto* build = new wxStaticText(panel, wxID_ANY, about_build_text(), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticText");
    // Wraps to the dialog's width at this moment, before Fit, by putting line breaks into the
    // label; a later resize does not undo them.
    build->Wrap(GetSize().GetWidth() - 30);
    build->SetBackgroundColour(wxColour("WHITE"));
    build->SetForegroundColour(*wxBLACK);
    grid->Add(build, 1, wxALL | wxEXPAND, 10);

    grid->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                               "staticLine"),
              1, wxEXPAND, 0);

    auto* ok = new wxButton(panel, wxID_ANY, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    Connect(ok->GetId(), wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(about_box::on_ok));
    grid->Add(ok, 0, wxALL | wxALIGN_RIGHT, 10);

    grid->AddGrowableCol(0, 1);
    panel->SetSizer(grid, true);
    // Sizes the dialog, not the panel, to what the grid needs, so every item has to be in the grid
    // by now.
    grid->Fit(this);
    ok->SetFocus();
}

// The page never follows a link itself: the user's browser opens it.
void about_box::on_link(wxHtmlLinkEvent& event)
{
    wxLaunchDefaultBrowser(event.GetLinkInfo().GetHref());
}

void about_box::on_ok(wxCommandEvent&) { Close(true); }

void about_box::on_key_up(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close(true);
}
