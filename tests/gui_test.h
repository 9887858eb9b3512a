// Helpers for tests that drive real windows under a display (Xvfb). Link
// gui_test_main.cpp: it starts the toolkit with a larkhopApp and runs the
// tests inside the main loop, so that modal dialogs and posted events work
// as in the program.
#pragma once

#include <functional>

#include <wx/string.h>

class wxDialog;

// Handles pending GUI events for about `milliseconds`.
void process_events(int milliseconds = 50);

// Handles events until `done` holds or `milliseconds` have passed; returns
// whether it holds.
bool wait_until(const std::function<bool()>& done, int milliseconds = 5000);

// Shows `dialog` modally and runs `action` once it is up (inside the modal
// loop); returns ShowModal's result.
int show_modal_and(wxDialog& dialog, const std::function<void()>& action);

// Runs `open`, which shows an info_box modally, and returns the text of the
// first one shown (closing it, so that `open` returns).
wxString text_of_info_box(const std::function<void()>& open);
