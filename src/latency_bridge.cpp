// The Latency page bridge: the window draws the rounds of a repeating trace
// only through the page's latency_* functions (latency_command.h). A round
// closed before the page loaded is not queued: once loaded, the page gets
// the whole history the statistics still hold.
#include "main_frame.h"

#include <wx/listctrl.h>
#include <wx/webview.h>

#include "latency_command.h"
#include "page_script_webkit.h"
#include "pathfinch.h"
#include "statistics_report.h"

void larkhopFrame::connect_latency_events()
{
    if (latency_view == nullptr) return;
    latency_view->Connect(wxEVT_WEBVIEW_LOADED,
                          wxWebViewEventHandler(larkhopFrame::on_latency_loaded), nullptr, this);
    Connect(results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_SELECTED,
            wxListEventHandler(larkhopFrame::on_list_selection));
    Connect(results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_DESELECTED,
            wxListEventHandler(larkhopFrame::on_list_selection));
}

void larkhopFrame::run_latency_command(const wxString& command)
{
    if (latency_view != nullptr && latency_loaded) run_page_script(*latency_view, command);
}

void larkhopFrame::on_latency_loaded(wxWebViewEvent& event)
{
    event.Skip();
    if (latency_loaded || event.GetURL() == "about:blank") return;
    latency_loaded = true;
    const trace_session* shown = shown_session();
    if (shown == nullptr) return;
    run_latency_command(
        latency_rounds_command(latency_history(shown->statistics(), trace_interval_s)));
}

// The rows chosen in the list are drawn bold on the chart; row k is hop k.
void larkhopFrame::on_list_selection(wxListEvent& event)
{
    event.Skip();
    std::vector<int> chosen;
    for (long row = results_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
         row != -1; row = results_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        chosen.push_back(static_cast<int>(row));
    run_latency_command(latency_highlight_command(chosen));
}
