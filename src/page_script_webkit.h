// Running a script in the page of a web view on WebKitGTK, without waiting
// and without a result.
#pragma once

class wxString;
class wxWebView;

// The script runs after every script sent before it. Nothing comes back:
// a script that fails is not reported, and the view may be destroyed while
// scripts are still on their way.
void run_page_script(wxWebView& view, const wxString& script);
