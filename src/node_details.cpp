// The node menu and the two detail windows of a row.
#include "main_frame.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include "branch_report.h"
#include "info_box.h"
#include "node_text.h"
#include "pathfinch.h"

namespace {

// Rows carry a pointer to their entry of hops once answered, zero before.
hop_record* record_of(wxUIntPtr item_data) { return reinterpret_cast<hop_record*>(item_data); }

hop_record* record_of_menu(wxCommandEvent& event)
{
    auto* menu = wxDynamicCast(event.GetEventObject(), wxMenu);
    return menu ? static_cast<hop_record*>(menu->GetClientData()) : nullptr;
}

void show_text(const wxString& text)
{
    info_box box;
    box.set_text(text);
    box.ShowModal();
}

}  // namespace

void larkhopFrame::on_item_activated(wxListEvent& event)
{
    if (event.GetIndex() < 0) return;
    if (hop_record* record = record_of(results_list->GetItemData(event.GetIndex())))
        show_location_info(*record);
}

void larkhopFrame::on_item_right_click(wxListEvent& event)
{
    // The list also reports a right click below its last row, with no row.
    if (event.GetIndex() < 0) return;
    wxMenu menu;
    menu.SetClientData(record_of(event.GetData()));

    auto* more = new wxMenuItem(&menu, wxID_ANY, _("More Information"),
                                _("View more information about this node"), wxITEM_NORMAL);
    menu.Append(more);
    menu.Connect(more->GetId(), wxEVT_COMMAND_MENU_SELECTED,
                 wxCommandEventHandler(larkhopFrame::on_more_information), nullptr, this);

    auto* whois = new wxMenuItem(&menu, wxID_ANY, _("Whois"),
                                 _("View whois information about this node"), wxITEM_NORMAL);
    menu.Connect(whois->GetId(), wxEVT_COMMAND_MENU_SELECTED,
                 wxCommandEventHandler(larkhopFrame::on_whois), nullptr, this);
    menu.Append(whois);

    PopupMenu(&menu);
}

void larkhopFrame::on_more_information(wxCommandEvent& event)
{
    if (hop_record* record = record_of_menu(event)) show_location_info(*record);
}

void larkhopFrame::on_whois(wxCommandEvent& event)
{
    if (hop_record* record = record_of_menu(event)) show_whois_data(*record);
}

void larkhopFrame::show_location_info(hop_record record)
{
    // The routers each probe kind reached, while the row is the shown
    // trace's (the engine's or an opened one).
    const flow_routes* flows = nullptr;
    wxString branches;
    const trace_session* shown = shown_session();
    if (shown != nullptr && shown->number() == record.trace && record.hop >= 0 &&
        record.hop < hop_capacity) {
        flows = &shown->hop(record.hop).flows;
        branches = branch_details_text(shown->branches(), record.hop);
    }
    show_text(location_info_text(record, flows) + branches);
}

void larkhopFrame::show_whois_data(hop_record record) { show_text(whois_window_text(record)); }
