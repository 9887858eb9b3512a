#include "app.h"

#include <wx/intl.h>

#include "main_frame.h"

bool larkhopApp::OnInit()
{
    auto* frame = new larkhopFrame(_("PathFinch"));
    SetAppName("PathFinch");
    frame->Show(true);
    return true;
}
