#include "app.h"

#include <cstdio>

#include <wx/intl.h>

#include "diagnostics.h"
#include "main_frame.h"
#include "terminal_text.h"

namespace {

// The whois and owner code report their progress on the console the window
// was started from, never on the Log page. What they report carries text
// from the network: it reaches the console with its line breaks, and with
// every other control character shown instead of acting.
void print_diagnostic(diagnostic_stream stream, const std::string& text)
{
    FILE* out = stream == diagnostic_stream::progress ? stdout : stderr;
    std::string shown;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        shown += terminal_safe_text(std::string_view(text).substr(start, end - start)) + "\n";
    shown += terminal_safe_text(std::string_view(text).substr(start));
    std::fwrite(shown.data(), 1, shown.size(), out);
    std::fflush(out);
}

}  // namespace

bool larkhopApp::OnInit()
{
    set_diagnostic_sink(print_diagnostic);
    auto* frame = new larkhopFrame(_("PathFinch"));
    SetAppName("PathFinch");
    frame->Show(true);
    return true;
}
