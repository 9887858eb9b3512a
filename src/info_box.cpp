#include "info_box.h"

info_box::info_box() : wxDialog(nullptr, wxID_ANY, "Information") {}
void info_box::set_text(wxString text) { last_text = text; }
