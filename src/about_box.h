#pragma once

#include <wx/dialog.h>

class about_box : public wxDialog {
public:
    about_box();
};
