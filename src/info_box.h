// A small modal dialog that shows a block of text about one hop; its callers
// build the whole text.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;
class wxKeyEvent;

class info_box : public wxDialog {
public:
    info_box();
    void set_text(wxString text);

    wxString last_text;
    wxTextCtrl* text_field = nullptr;

private:
    void on_ok(wxCommandEvent& event);
    void on_key_up(wxKeyEvent& event);
};
