// The window run by an ordinary user (tests/privileges_test.sh starts it so,
// in a test bed's client namespace). With PF_EXPECT_CAPTURE=granted the
// program file carries the capture capabilities and a trace fills every
// row; with "denied" it carries none and the Log page says, once, what
// to do about it.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "bed_env.h"
#include "gui_test.h"
#include "main_frame.h"
#include "program_dir.h"

// With file capabilities a process runs in secure-execution mode, in which
// the sanitizers read no options from the environment: scripts/test's leak
// suppressions for the toolkit's own libraries would not apply. Leak checks
// of the window are left to the window tests that run without capabilities.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int occurrences(const wxString& text, const wxString& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(privileges_window, trace_as_an_ordinary_user)
{
    const std::string expect = env("PF_EXPECT_CAPTURE");
    ASSERT_TRUE(expect == "granted" || expect == "denied") << "set PF_EXPECT_CAPTURE";
    ASSERT_NE(getuid(), 0u) << "must run as an ordinary user";
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    ASSERT_FALSE(hops.empty());

    auto* frame = new larkhopFrame("PathFinch");
    frame->Show(true);
    process_events(200);
    frame->host_entry->SetValue(hops.back());
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame->trace_button->GetId());
    click.SetEventObject(frame->trace_button);
    frame->trace_button->GetEventHandler()->ProcessEvent(click);

    const wxString fix = "setcap cap_net_raw,cap_net_admin=eip " + program_path();
    if (expect == "granted") {
        const long last = static_cast<long>(hops.size());
        EXPECT_TRUE(wait_until(
            [&] { return frame->results_list->GetItemText(last, 1) == hops.back(); }, 15000))
            << frame->log_text->GetValue();
        for (size_t i = 0; i < hops.size(); ++i)
            EXPECT_EQ(frame->results_list->GetItemText(static_cast<long>(i + 1), 1), hops[i]);
        EXPECT_EQ(occurrences(frame->log_text->GetValue(), fix), 0);
    } else {
        EXPECT_TRUE(wait_until([&] { return frame->log_text->GetValue().Contains(fix); }, 15000))
            << frame->log_text->GetValue();
        process_events(300);
        EXPECT_EQ(occurrences(frame->log_text->GetValue(), fix), 1) << frame->log_text->GetValue();
        EXPECT_EQ(frame->results_list->GetItemText(1, 1), "");
    }
    frame->Close(true);
    process_events(200);
}
