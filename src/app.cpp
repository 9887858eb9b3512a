#include "app.h"

#include <cstdio>

#include <wx/intl.h>

#include "diagnostics.h"
#include "main_frame.h"

namespace {

// The whois and owner code report their progress on the console the window
// was started from, never on the Log page.
void print_diagnostic(diagnostic_stream stream, const std::string& text)
{
    FILE* out = stream == diagnostic_stream::progress ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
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
