// The window's side of every hop result: cells, row colours, location and
// the record table behind the rows.
#include "main_frame.h"

#include <memory>

#include <wx/colour.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "events.h"
#include "geo_db.h"
#include "hop_merge.h"
#include "location.h"
#include "node_text.h"
#include "reverse_dns.h"
#include "terminal_text.h"

namespace {

enum column { number_column, ip_column, host_column, location_column, icmp_column,
              tcp_column, isp_column, time_column };

const wxColour destination_background(0, 100, 0);
const wxColour destination_text(255, 255, 255);
const wxColour local_machine_background(255, 250, 205);

// on_trace stamps the number of the trace it started into every entry of
// hops, so an entry's trace names the trace its row belongs to. Records of
// any other trace (late replies and lookups of an earlier one) are dropped;
// those of the shown trace are applied also after it was stopped, so that
// lookups still running at Stop Trace complete their rows.
bool belongs_to_rows(const larkhopFrame& frame, const hop_record& record)
{
    if (record.hop < 0 || record.hop >= hop_capacity) return false;
    const unsigned shown = frame.hops[record.hop].trace;
    return shown != 0 && record.trace == shown;
}

void start_lookup(larkhopFrame& frame, const hop_record& reply)
{
    auto* lookup = new reverse_dns(&frame, frame.alive);
    lookup->set_address(reply.address, reply.hop, reply.trace);
    if (lookup->Create() != wxTHREAD_NO_ERROR) {
        delete lookup;
        frame.append_log("Could not create the lookup thread for : " + reply.address);
        return;
    }
    // A detached thread that never ran is not deleted by the toolkit.
    if (lookup->Run() != wxTHREAD_NO_ERROR) {
        delete lookup;
        frame.append_log("Could not run the lookup thread for : " + reply.address);
    }
}

void apply_reply(larkhopFrame& frame, const hop_record& reply)
{
    wxListCtrl* list = frame.results_list;
    const int row = reply.hop;
    hop_record& slot = frame.hops[row];

    list->SetItem(row, number_column, wxString::Format("%i", row + 1));
    list->SetItem(row, ip_column, reply.address);

    if (frame.destination_field->GetValue().CmpNoCase(reply.address) == 0) {
        list->SetItemBackgroundColour(row, destination_background);
        list->SetItemTextColour(row, destination_text);
    }
    if (reply.icmp_reply) list->SetItem(row, icmp_column, "Yes");
    if (reply.tcp_reply) list->SetItem(row, tcp_column, "Yes");
    if (row == 0) {
        list->SetItem(row, host_column, "Local Machine");
        list->SetItemBackgroundColour(row, local_machine_background);
    } else {
        start_lookup(frame, reply);
    }

    const geo_result found = merge_reply(frame.hops, reply, frame.public_address,
                                         [](const wxString& host) { return geo_lookup(host); });
    frame.fill_city_from_neighbours();
    list->SetItem(row, location_column, bidi_controls_shown(location_cell_text(slot, found)));
    list->SetItem(row, time_column, time_cell_text(reply.rtt_ms));
    list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(&slot));

    frame.plot_node(slot);
}

void apply_lookup(larkhopFrame& frame, const hop_record& lookup)
{
    wxListCtrl* list = frame.results_list;
    hop_record& slot = frame.hops[lookup.hop];
    list->SetItem(lookup.hop, host_column, bidi_controls_shown(lookup.host_name));
    list->SetItem(lookup.hop, isp_column, bidi_controls_shown(lookup.owner));
    merge_lookup(slot, lookup);
}

}  // namespace

void larkhopFrame::on_hop_result(payload_event& event)
{
    const std::unique_ptr<hop_record> record(static_cast<hop_record*>(event.GetClientData()));
    if (!record || !belongs_to_rows(*this, *record)) return;
    if (record->kind == 1)
        apply_reply(*this, *record);
    else if (record->kind == 2)
        apply_lookup(*this, *record);
}
