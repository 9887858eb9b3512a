// The window's side of every hop result: cells, row colours, location and
// the record table behind the rows.
#include "main_frame.h"

#include <memory>

#include <wx/colour.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "events.h"
#include "geo_db.h"
#include "location.h"
#include "node_text.h"
#include "reverse_dns.h"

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

// Stores the hop's location in its entry and returns the location as looked
// up, before any fill-in from its neighbours.
geo_result locate(larkhopFrame& frame, const hop_record& reply, hop_record& slot)
{
    const hop_record* previous = reply.hop >= 1 ? &frame.hops[reply.hop - 1] : nullptr;
    const location_source source =
        choose_location_source(reply, previous, frame.public_address);
    geo_result found;
    if (!source.lookup_address.empty()) found = geo_lookup(source.lookup_address);
    if (source.borrowed) slot.location_address = source.new_location_address;
    slot.location = found;
    return found;
}

void apply_reply(larkhopFrame& frame, const hop_record& reply)
{
    wxListCtrl* list = frame.results_list;
    const int row = reply.hop;
    hop_record& slot = frame.hops[row];

    list->SetItem(row, number_column, wxString::Format("%i", row + 1));
    list->SetItem(row, ip_column, reply.address);
    slot.address = reply.address;
    slot.hop = row;
    slot.ttl = reply.ttl;
    slot.rtt_ms = reply.rtt_ms;

    if (frame.destination_field->GetValue().CmpNoCase(reply.address) == 0) {
        list->SetItemBackgroundColour(row, destination_background);
        list->SetItemTextColour(row, destination_text);
    }
    if (reply.icmp_reply) {
        list->SetItem(row, icmp_column, "Yes");
        slot.icmp_reply = true;
    }
    if (reply.tcp_reply) {
        list->SetItem(row, tcp_column, "Yes");
        slot.tcp_reply = true;
    }
    if (row == 0) {
        list->SetItem(row, host_column, "Local Machine");
        list->SetItemBackgroundColour(row, local_machine_background);
    } else {
        start_lookup(frame, reply);
    }

    const geo_result found = locate(frame, reply, slot);
    frame.fill_city_from_neighbours();
    list->SetItem(row, location_column, location_cell_text(slot, found));
    list->SetItem(row, time_column, time_cell_text(reply.rtt_ms));
    list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(&slot));

    frame.plot_node(slot);
}

void apply_lookup(larkhopFrame& frame, const hop_record& lookup)
{
    wxListCtrl* list = frame.results_list;
    hop_record& slot = frame.hops[lookup.hop];
    list->SetItem(lookup.hop, host_column, lookup.host_name);
    slot.host_name = lookup.host_name;
    slot.whois_text = lookup.whois_text;
    list->SetItem(lookup.hop, isp_column, lookup.owner);
    slot.owner = lookup.owner;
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
