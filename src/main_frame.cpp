#include "main_frame.h"

larkhopFrame::larkhopFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600))
{
    create_controls();
}

larkhopFrame::~larkhopFrame() { alive->end(); }

void larkhopFrame::create_controls() {}
void larkhopFrame::append_log(const wxString&) {}
void larkhopFrame::on_about(wxCommandEvent&) {}
void larkhopFrame::on_log_line(payload_event&) {}
void larkhopFrame::on_close(wxCloseEvent& event) { event.Skip(); }
