// The main window as the window tests drive it: opened and laid out, its
// Trace button clicked as the user clicks it, its rows read, and closed.
#pragma once

#include <wx/button.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "main_frame.h"

// A shown main window, given time to lay out (PNG pictures can be saved).
inline larkhopFrame* open_main_window()
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    auto* frame = new larkhopFrame("PathFinch");
    frame->Show(true);
    process_events(300);
    return frame;
}

// Closes the window, lets it go, and forgets it.
inline void close_main_window(larkhopFrame*& frame)
{
    if (frame != nullptr) frame->Destroy();
    process_events(100);
    frame = nullptr;
}

// Closes the window at the end of a scope.
struct main_window_closer {
    larkhopFrame*& frame;
    ~main_window_closer() { close_main_window(frame); }
};

// Trace, or Stop Trace while a trace runs.
inline void click_trace_button(larkhopFrame& frame)
{
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame.trace_button->GetId());
    click.SetEventObject(frame.trace_button);
    frame.trace_button->GetEventHandler()->ProcessEvent(click);
}

// The trace settings are locked while a trace runs.
inline bool window_tracing(const larkhopFrame& frame) { return !frame.host_entry->IsEnabled(); }

inline wxString row_cell(const larkhopFrame& frame, long row, int column)
{
    return frame.results_list->GetItemText(row, column);
}
