// The window's Find Path MTU on the bed whose link after router 3 carries
// at most 1400 bytes (workflow_bed.sh --narrow-link): the one-shot trace's
// rows as ever, then the search's finding in the findings box, numbered as
// the list is, and its lines in the Log; the trace ends by itself, and the
// next Trace is a plain one again.
#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "main_frame.h"
#include "pathfinch.h"
#include "window_fixture.h"

namespace {

larkhopFrame* frame = nullptr;

wxString findings_text()
{
    wxString text;
    for (unsigned i = 0; i < frame->findings_list->GetCount(); ++i)
        text += frame->findings_list->GetString(i) + "\n";
    return text;
}

TEST(path_mtu_window, finds_the_narrow_link)
{
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_NE(frame->GetMenuBar()->FindMenuItem("File", "Find Path MTU"), wxNOT_FOUND);
    frame->host_entry->SetValue("203.0.113.80");
    wxCommandEvent choose(wxEVT_COMMAND_MENU_SELECTED, frame->find_path_mtu_id);
    frame->GetEventHandler()->ProcessEvent(choose);
    const wxString said =
        "Packets over 1400 bytes do not reach No. 5: the router at No. 4 says its next link "
        "carries at most 1400.";
    ASSERT_TRUE(wait_until([&] { return findings_text().Contains(said); }, 20000))
        << findings_text() << "\nlog:\n"
        << frame->log_text->GetValue();
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));
    EXPECT_NE(frame->log_text->GetValue().Find("Path MTU : Packets over 1400 bytes do not reach "
                                               "hop 4: the router at hop 3 says its next link "
                                               "carries at most 1400."),
              wxNOT_FOUND)
        << frame->log_text->GetValue();
    EXPECT_FALSE(frame->engine->path_mtu());
}

}  // namespace
