#include "main_frame.h"

#include <wx/listctrl.h>

void larkhopFrame::on_item_activated(wxListEvent&) {}
void larkhopFrame::on_item_right_click(wxListEvent&) {}
void larkhopFrame::on_more_information(wxCommandEvent&) {}
void larkhopFrame::on_whois(wxCommandEvent&) {}
void larkhopFrame::show_location_info(hop_record) {}
void larkhopFrame::show_whois_data(hop_record) {}
