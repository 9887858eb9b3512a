// The modal About dialog: the program's name, the About page shipped beside
// the program, and the build text.
#pragma once

#include <wx/dialog.h>

class wxHtmlLinkEvent;
class wxKeyEvent;

// The toolkit's version followed by the platform and the character build,
// e.g. "wxWidgets 3.2.2-Linux-Unicode build".
wxString about_build_text();

class about_box : public wxDialog {
public:
    about_box();

private:
    void on_link(wxHtmlLinkEvent& event);
    void on_ok(wxCommandEvent& event);
    void on_key_up(wxKeyEvent& event);
};
