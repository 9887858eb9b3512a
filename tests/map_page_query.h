// Questions to the map page in a window's web view, for window tests.
#pragma once

#include <wx/string.h>
#include <wx/webview.h>

#include "gui_test.h"

// The page's answer to a JavaScript expression, or "error: ..." / "no
// answer". Asked asynchronously: WebKitGTK's synchronous RunScript would
// take the result of whatever asynchronous command is still on its way.
inline wxString ask_page(wxWebView* view, const wxString& expression)
{
    wxString answer;
    bool done = false;
    auto take = [&](wxWebViewEvent& event) {
        if (event.GetClientData() != &done) {
            event.Skip();
            return;
        }
        answer = event.IsError() ? "error: " + event.GetString() : event.GetString();
        done = true;
    };
    view->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, take);
    view->RunScriptAsync(expression, &done);
    wait_until([&] { return done; }, 5000);
    view->Unbind(wxEVT_WEBVIEW_SCRIPT_RESULT, take);
    return done ? answer : wxString("no answer");
}

// Number of marks on the map.
inline const char* const page_mark_count = "document.querySelectorAll('.hop-mark').length";
// Node numbers of the marks, in node order, comma-separated.
inline const char* const page_mark_numbers =
    "Array.from(document.querySelectorAll('.hop-mark'), e => e.textContent)"
    ".sort((a, b) => a - b).join(',')";
// Address and place of every mark, sorted, '|'-separated.
inline const char* const page_mark_titles =
    "Array.from(document.querySelectorAll('.leaflet-marker-icon'), e => e.title).sort().join('|')";
// Number of nodes listed as having no location.
inline const char* const page_unlocated_count = "document.querySelectorAll('.hop-panel li').length";
