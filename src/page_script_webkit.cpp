#include "page_script_webkit.h"

#include <webkit2/webkit2.h>

#include <wx/webview.h>

// wxWebView's own calls do not fit here: RunScript spins a nested main loop
// (other window events run inside the caller) and shows a warning box for a
// failed script; RunScriptAsync keeps a plain pointer to the view for its
// result and crashes when the view is destroyed before the result arrives.
// Without a callback WebKit delivers nothing back.
void run_page_script(wxWebView& view, const wxString& script)
{
    auto* native = static_cast<GObject*>(view.GetNativeBackend());
    if (native == nullptr || !WEBKIT_IS_WEB_VIEW(native))
        return;
    const wxScopedCharBuffer text = script.utf8_str();
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(native), text.data(),
                                        static_cast<gssize>(text.length()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}
