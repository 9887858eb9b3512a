// The window run by an ordinary user (tests/privileges_test.sh starts it so,
// in a test bed's client namespace), without any capability of its own.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The window runs as another user under setpriv, where scripts/test's leak
// suppressions for the toolkit's own libraries may not reach it. Leak checks
// of the window are left to the other window tests.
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

// The probe helper this window started: a child process named
// pathfinch-probe; 0 when there is none.
pid_t helper_pid()
{
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (line.find("(pathfinch-probe)") == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state != "Z") found = pid;
    }
    if (proc != nullptr) closedir(proc);
    return found;
}

std::string status_field(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) {
            const size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    return "";
}

void press_trace(larkhopFrame* frame)
{
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame->trace_button->GetId());
    click.SetEventObject(frame->trace_button);
    frame->trace_button->GetEventHandler()->ProcessEvent(click);
}

bool path_shown(larkhopFrame* frame, const std::vector<std::string>& hops)
{
    for (size_t i = 0; i < hops.size(); ++i)
        if (frame->results_list->GetItemText(static_cast<long>(i + 1), 1) != hops[i]) return false;
    return true;
}

}  // namespace

// The window runs without capabilities and traces through the probe helper
// beside it: with PF_EXPECT_CAPTURE=granted the helper carries
// cap_net_raw=ep, runs with that capability alone and no_new_privs, and a
// helper killed in the middle of a trace is logged, Stop works and the next
// trace starts a new one; with "denied" the helper carries nothing and the
// Log page names, once, the command that fixes it.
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
    press_trace(frame);

    const wxString fix = "setcap cap_net_raw=ep " + program_directory() + "/pathfinch-probe";
    if (expect == "granted") {
        EXPECT_TRUE(wait_until([&] { return path_shown(frame, hops); }, 15000))
            << frame->log_text->GetValue();
        EXPECT_EQ(occurrences(frame->log_text->GetValue(), fix), 0);

        const pid_t helper = helper_pid();
        ASSERT_GT(helper, 0) << "no probe helper runs";
        EXPECT_EQ(status_field(helper, "CapEff"), "0000000000002000");
        EXPECT_EQ(status_field(helper, "CapPrm"), "0000000000002000");
        EXPECT_EQ(status_field(helper, "NoNewPrivs"), "1");

        // The helper killed while the trace still runs.
        ASSERT_EQ(kill(helper, SIGKILL), 0);
        EXPECT_TRUE(wait_until(
            [&] { return frame->log_text->GetValue().Contains("The probe helper ended : signal 9"); },
            5000))
            << frame->log_text->GetValue();
        press_trace(frame);  // Stop Trace
        EXPECT_TRUE(frame->host_entry->IsEnabled());
        press_trace(frame);
        EXPECT_TRUE(wait_until([&] { return path_shown(frame, hops); }, 15000))
            << frame->log_text->GetValue();
        EXPECT_TRUE(frame->log_text->GetValue().Contains("Probe helper started again"));
        EXPECT_GT(helper_pid(), 0);
        press_trace(frame);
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
