// The window's side of every hop change: cells, row colours, location and
// the record table behind the rows.
#include "main_frame.h"

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "branch_report.h"
#include "interception.h"
#include "node_text.h"
#include "pathfinch.h"
#include "router_cells.h"
#include "statistics_report.h"
#include "terminal_text.h"
#include "unreachable_text.h"

namespace {

enum column { number_column, ip_column, host_column, location_column, icmp_column,
              tcp_column, isp_column, time_column, as_column, loss_column };

// After the statistics columns and the compared trace's.
constexpr long interface_column = 16;
constexpr long udp_column = 17;

const wxColour destination_background(0, 100, 0);
const wxColour destination_text(255, 255, 255);
const wxColour local_machine_background(255, 250, 205);

// "Yes", or the mark of the unreachable that answered the probe.
wxString reply_cell(int unreachable)
{
    return unreachable == no_unreachable ? wxString("Yes")
                                         : wxString(unreachable_mark(unreachable));
}

// on_trace stamps the number of the trace it started into every entry of
// hops, so an entry's trace names the trace its row belongs to. Changes of
// the shown trace are rendered also after it was stopped, so that lookups
// still running at Stop Trace complete their rows.
bool belongs_to_rows(const larkhopFrame& frame, const trace_session& session, int hop)
{
    if (hop < 0 || hop >= hop_capacity) return false;
    const unsigned shown = frame.hops[hop].trace;
    return shown != 0 && session.number() == shown;
}

// The IP cell: a middlebox's row names it, a hop whose flows took several
// branches names every router.
wxString ip_cell(const trace_session& session, int row, const wxString& address,
                 const std::optional<interception>& caught)
{
    if (caught && caught->hop == row) return intercepted_cell(*caught);
    return window_address_cell(session.hop(row).flows, address);
}

// Which row is a middlebox's can change with any answer, a deeper one too.
void mark_interception(larkhopFrame& frame, const trace_session& session)
{
    const std::optional<interception> caught = find_interception(session);
    for (int row = first_hop; row <= last_hop; ++row) {
        const wxString& address = session.record(row).address;
        if (address.empty() || !belongs_to_rows(frame, session, row)) continue;
        const wxString cell = ip_cell(session, row, address, caught);
        if (frame.results_list->GetItemText(row, ip_column) != cell)
            frame.results_list->SetItem(row, ip_column, cell);
    }
}

// The reply cells of the kind that answered, as the merged record has them.
void render_reply_cells(wxListCtrl* list, int row, const hop_record& reply,
                        const hop_record& merged)
{
    if (reply.icmp_reply) list->SetItem(row, icmp_column, reply_cell(merged.icmp_unreachable));
    if (reply.tcp_reply) list->SetItem(row, tcp_column, reply_cell(merged.tcp_unreachable));
}

// A later round's answer from the router its flow reached before: only its
// reply and time cells change; the map and the Log stay as they are.
void render_repeated_reply(larkhopFrame& frame, const trace_session& session,
                           const hop_update& update)
{
    wxListCtrl* list = frame.results_list;
    const int row = update.hop;
    const hop_record& merged = session.record(row);
    render_reply_cells(list, row, update.reply, merged);
    list->SetItem(row, time_column, time_cell_text(update.reply.rtt_ms));
    list->SetItem(row, interface_column, interface_cell_text(merged.interface));
    frame.hops[row].rtt_ms = merged.rtt_ms;
    frame.hops[row].interface = merged.interface;
    frame.hops[row].mpls = merged.mpls;
    frame.hops[row].icmp_reply = merged.icmp_reply;
    frame.hops[row].tcp_reply = merged.tcp_reply;
}

void render_reply(larkhopFrame& frame, const trace_session& session, const hop_update& update)
{
    wxListCtrl* list = frame.results_list;
    const int row = update.hop;
    const hop_record& reply = update.reply;
    if (update.round > 1 && !update.new_router) {
        render_repeated_reply(frame, session, update);
        return;
    }

    list->SetItem(row, number_column, wxString::Format("%i", row + 1));
    // Flows that took different branches here show every router.
    list->SetItem(row, ip_column, ip_cell(session, row, reply.address, find_interception(session)));

    if (frame.destination_field->GetValue().CmpNoCase(reply.address) == 0) {
        list->SetItemBackgroundColour(row, destination_background);
        list->SetItemTextColour(row, destination_text);
    }
    render_reply_cells(list, row, reply, session.record(row));
    if (row == 0) {
        list->SetItem(row, host_column, "Local Machine");
        list->SetItemBackgroundColour(row, local_machine_background);
    }

    // The row's record as merged, and the locations that the fill-in from
    // neighbours changed on other rows.
    frame.hops[row] = session.record(row);
    for (int hop = 0; hop < hop_capacity; ++hop) {
        frame.hops[hop].location = session.record(hop).location;
        frame.hops[hop].location_address = session.record(hop).location_address;
    }
    for (const wxString& entry : update.fill_entries) frame.append_log(entry);
    list->SetItem(row, location_column, bidi_controls_shown(session.hop(row).location_text));
    list->SetItem(row, time_column, time_cell_text(reply.rtt_ms));
    list->SetItem(row, as_column, as_text(session.record(row)));
    list->SetItem(row, interface_column, interface_cell_text(session.record(row).interface));
    list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(&frame.hops[row]));

    frame.plot_router(session, update);
}

// Rows where the route enters another autonomous system are bold. An answer
// can change that for the rows after it, so every row is looked at.
void mark_as_changes(wxListCtrl* list, const trace_session& session)
{
    for (int row = 0; row < hop_capacity; ++row) {
        const bool marked = session.as_changed(row);
        const wxFont current = list->GetItemFont(row);
        if (marked == (current.IsOk() && current.GetWeight() == wxFONTWEIGHT_BOLD)) continue;
        wxFont font = list->GetFont();
        if (marked) font.MakeBold();
        list->SetItemFont(row, font);
    }
}

void render_lookup(larkhopFrame& frame, const trace_session& session, int row)
{
    const hop_record& merged = session.record(row);
    hop_record& slot = frame.hops[row];
    frame.results_list->SetItem(row, host_column, bidi_controls_shown(merged.host_name));
    frame.results_list->SetItem(row, isp_column, bidi_controls_shown(merged.owner));
    slot.host_name = merged.host_name;
    slot.whois_text = merged.whois_text;
    slot.owner = merged.owner;
}

}  // namespace

void larkhopFrame::on_hop_changed(const trace_session& session, const hop_update& update)
{
    if (!belongs_to_rows(*this, session, update.hop)) return;
    if (update.change == hop_change::udp_reply) {
        const kind_answer& udp = session.hop(update.hop).udp;
        results_list->SetItem(update.hop, udp_column, reply_cell(udp.unreachable));
        show_findings(session);
        return;
    }
    if (update.change == hop_change::reply) {
        render_reply(*this, session, update);
        mark_as_changes(results_list, session);
        mark_interception(*this, session);
        show_findings(session);
        // Only an answer from a router its flow had not reached here before
        // changes the graph.
        if (update.new_router) show_paths(session);
    } else
        render_lookup(*this, session, update.hop);
}

void larkhopFrame::on_trace_ended(const trace_session& session, trace_end how)
{
    if (!belongs_to_rows(*this, session, 0)) return;
    rows_trace_end = how;
    show_findings(session);
    // A discovery that is done, or that the engine refused (its Log line
    // says why), leaves nothing to stop.
    if ((rows_multipath || rows_path_mtu) && how != trace_end::stopped) show_idle();
}

// A closed round of a repeating trace: the statistics columns of every row
// and one more round on the Latency page.
void larkhopFrame::on_round_closed(const trace_session& session, int round)
{
    if (!belongs_to_rows(*this, session, 0)) return;
    const round_statistics& statistics = session.statistics();
    for (int row = first_hop; row <= last_hop; ++row) {
        std::array<wxString, 6> cells = statistics_cells(statistics.hop(row));
        cells[0] = branch_loss_cell(session.branches(), session.hop(row).flows, row, cells[0]);
        for (size_t i = 0; i < cells.size(); ++i)
            if (results_list->GetItemText(row, loss_column + i) != cells[i])
                results_list->SetItem(row, loss_column + i, cells[i]);
    }
    show_statistics(statistics);
    send_latency_round(latency_round_of(statistics, round, trace_interval_s));
    show_paths(session);
    show_findings(session);
    log_new_findings();
    check_alerts(session, round);
}
