/*
 * The wxWidgets application class, whose OnInit opens the main window.
 */
#pragma once

#include <wx/app.h>

class larkhopApp : public wxApp {
public:
    bool OnInit() override;
};
