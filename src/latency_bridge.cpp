// The Latency page bridge: the window draws the rounds of a repeating trace
// only through the page's latency_* functions (latency_command.h). A round
// closed before the page loaded is not queued: once loaded, the page gets
// the whole history the statistics still hold. Closed rounds reach the
// page at most once a second, together in one script: the web process
// parses and compiles every script it is sent, ten a second at 0.1 s
// between rounds, and the page draws at most once a second anyway.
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
    latency_timer.SetOwner(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { send_pending_latency_rounds(); },
         latency_timer.GetId());
}

namespace {

constexpr std::chrono::milliseconds latency_send_every{1000};

}  // namespace

void larkhopFrame::run_latency_command(const wxString& command)
{
    if (latency_view != nullptr && latency_loaded) run_page_script(*latency_view, command);
}

void larkhopFrame::send_latency_round(const latency_round_values& round)
{
    if (latency_view == nullptr || !latency_loaded) return;
    pending_latency_rounds.push_back(round);
    if (latency_timer.IsRunning()) return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - latency_sent_at);
    if (since >= latency_send_every)
        send_pending_latency_rounds();
    else
        latency_timer.StartOnce(static_cast<int>((latency_send_every - since).count()));
}

void larkhopFrame::send_pending_latency_rounds()
{
    latency_timer.Stop();
    if (pending_latency_rounds.empty()) return;
    latency_sent_at = std::chrono::steady_clock::now();
    run_latency_command(pending_latency_rounds.size() == 1
                            ? latency_round_command(pending_latency_rounds.front())
                            : latency_rounds_command(pending_latency_rounds));
    pending_latency_rounds.clear();
}

// Rounds of the trace before are dropped with it.
void larkhopFrame::reset_latency_page()
{
    latency_timer.Stop();
    pending_latency_rounds.clear();
    run_latency_command(latency_reset_command());
}

void larkhopFrame::on_latency_loaded(wxWebViewEvent& event)
{
    event.Skip();
    if (latency_loaded || event.GetURL() == "about:blank") return;
    latency_loaded = true;
    // The history holds every round closed so far.
    pending_latency_rounds.clear();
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
