// The map bridge: the window drives the Visual Plot page only through the
// page's plot, plot_branch, plot_line and clear_map functions.
#include "main_frame.h"

#include <algorithm>

#include <wx/webview.h>

#include "map_command.h"
#include "page_script_webkit.h"
#include "trace_session.h"

namespace {

// The last hop drawn: the destination's, else the deepest that answered.
int last_drawn_hop(const trace_session& session)
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        for (const wxString& router : session.hop(hop).flows.routers())
            if (router == session.destination()) return hop;
    return std::min(session.deepest_answered(), last_hop);
}

std::vector<map_line> lines_of(const trace_session& session)
{
    const int end = last_drawn_hop(session);
    std::vector<flow_routes> hops;
    for (int hop = 0; hop <= end; ++hop) hops.push_back(session.hop(hop).flows);
    return branch_lines(session.record(0).address, hops, end);
}

}  // namespace

void larkhopFrame::plot_node(hop_record record)
{
    const wxString command = plot_command(record);
    run_map_command(command);
    append_log(plot_log_entry(command));
}

void larkhopFrame::run_logged_map_command(const wxString& command)
{
    run_map_command(command);
    append_log(plot_log_entry(command));
}

// A path of one router per hop is plotted hop by hop, each answer moving
// its hop's mark. Where flows reached several routers at a hop, each
// further router gets a mark of its own and the lines follow the flows. A
// discovery's many flows plot each router of a hop once.
void larkhopFrame::plot_router(const trace_session& session, const hop_update& update)
{
    const int row = update.hop;
    const hop_record& record = hops[row];
    const bool first_at_hop =
        mapped_routers.insert(wxString::Format("%d ", row) + record.address).second;
    if (update.reply.flow != 0 && !first_at_hop) {
        // Nothing new to place; a new flow may still draw a new line.
    } else if (!session.hop(row).flows.split()) {
        plot_node(record);
    } else {
        run_logged_map_command(branch_plot_command(record));
    }
    for (const map_line& line : lines_of(session)) {
        const wxString command = line_command(line);
        if (sent_map_lines.insert(command).second) run_logged_map_command(command);
    }
}

void larkhopFrame::clear_plot()
{
    mapped_routers.clear();
    sent_map_lines.clear();
    run_map_command(clear_command());
    append_log(clear_command());
}

void larkhopFrame::connect_map_events()
{
    if (map_view == nullptr)
        return;
    map_view->Connect(wxEVT_WEBVIEW_LOADED,
                      wxWebViewEventHandler(larkhopFrame::on_map_loaded), nullptr, this);
}

void larkhopFrame::run_map_command(const wxString& command)
{
    if (map_view == nullptr)
        return;
    if (map_loaded) {
        run_page_script(*map_view, command);
        return;
    }
    // Whatever is still waiting would be wiped by a clear anyway; dropping
    // it keeps the queue to one trace even if the page never loads.
    if (command == clear_command())
        pending_map_commands.clear();
    pending_map_commands.push_back(command);
}

void larkhopFrame::on_map_loaded(wxWebViewEvent& event)
{
    event.Skip();
    // The view starts on about:blank before it is sent to the page.
    if (map_loaded || event.GetURL() == "about:blank")
        return;
    map_loaded = true;
    std::vector<wxString> waiting;
    waiting.swap(pending_map_commands);
    for (const wxString& command : waiting)
        run_page_script(*map_view, command);
}
