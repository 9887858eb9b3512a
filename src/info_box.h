#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

class info_box : public wxDialog {
public:
    info_box();
    void set_text(wxString text);

    wxString last_text;
    wxTextCtrl* text_field = nullptr;
};
