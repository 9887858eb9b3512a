#include "main_frame.h"

void larkhopFrame::on_export(wxCommandEvent&) {}
