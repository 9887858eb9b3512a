// The Paths page bridge: the window draws the routers of the trace shown
// only through the page's paths_graph and paths_reset (paths_command.h),
// and hears from the page only which node was clicked.
// The page gets the whole graph, as small as the path (never the rounds'
// history): after an answer that reaches a new router, and as each round
// of a repeating trace closes; it changes only what differs. A graph sent before
// the page loaded is not queued: once loaded, the page gets the graph of
// the trace as it stands.
#include "main_frame.h"

#include <wx/webview.h>

#include "page_script_webkit.h"
#include "pathfinch.h"
#include "paths_command.h"

void larkhopFrame::connect_paths_events()
{
    if (paths_view == nullptr) return;
    paths_view->Connect(wxEVT_WEBVIEW_LOADED,
                        wxWebViewEventHandler(larkhopFrame::on_paths_loaded), nullptr, this);
    if (!paths_view->AddScriptMessageHandler("pathfinch")) {
        append_log("The Paths page cannot tell the window which node was clicked");
        return;
    }
    paths_view->Connect(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED,
                        wxWebViewEventHandler(larkhopFrame::on_paths_message), nullptr, this);
}

// The page's word is read as text from outside: only "select " and a row
// number within the list count.
void larkhopFrame::on_paths_message(wxWebViewEvent& event)
{
    const wxString text = event.GetString();
    long row = -1;
    if (!text.StartsWith("select ") || !text.Mid(7).ToLong(&row)) return;
    select_row(row);
}

void larkhopFrame::run_paths_command(const wxString& command)
{
    if (paths_view == nullptr || !paths_loaded) return;
    run_page_script(*paths_view, command);
    shown_paths_command = command;
}

// Rounds of a stable path bring the same graph again and again: the page
// redraws only a graph that changed.
void larkhopFrame::show_paths(const trace_session& session)
{
    const wxString command = paths_graph_command(build_path_graph(session));
    if (command != shown_paths_command) run_paths_command(command);
}

void larkhopFrame::on_paths_loaded(wxWebViewEvent& event)
{
    event.Skip();
    if (paths_loaded || event.GetURL() == "about:blank") return;
    paths_loaded = true;
    // Only the trace whose rows the window shows.
    const trace_session* shown = shown_session();
    if (shown == nullptr || hops[0].trace != shown->number()) return;
    show_paths(*shown);
}
