#include "main_frame.h"

#include <wx/event.h>

void larkhopFrame::stop_tracing() {}
void larkhopFrame::on_quit(wxCommandEvent&) { Destroy(); }
void larkhopFrame::on_trace(wxCommandEvent&) {}
void larkhopFrame::on_key_up(wxKeyEvent&) {}
