// The map bridge: the window drives the Visual Plot page only through the
// page's plot and clear_map functions.
#include "main_frame.h"

#include <wx/webview.h>

#include "map_command.h"
#include "page_script_webkit.h"

void larkhopFrame::plot_node(hop_record record)
{
    const wxString command = plot_command(record);
    run_map_command(command);
    append_log(plot_log_entry(command));
}

void larkhopFrame::clear_plot()
{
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
