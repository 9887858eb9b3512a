#include "gui_test.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "app.h"

void process_events(int milliseconds)
{
    wxStopWatch clock;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (clock.Time() < milliseconds);
}

bool wait_until(const std::function<bool()>& done, int milliseconds)
{
    wxStopWatch clock;
    while (!done()) {
        if (clock.Time() >= milliseconds)
            return false;
        process_events(10);
    }
    return true;
}

int show_modal_and(wxDialog& dialog, const std::function<void()>& action)
{
    // Polled: the action must run inside the modal loop, once the dialog is
    // on the screen.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog.IsShown())
            return;
        timer.Stop();
        action();
    });
    timer.Start(20);
    // A dialog the action failed to close fails the test instead of
    // holding it until ctest's time-out.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ADD_FAILURE() << "dialog \"" << dialog.GetTitle() << "\" still open after 20 s";
        dialog.EndModal(wxID_CANCEL);
    });
    guard.StartOnce(20000);
    return dialog.ShowModal();
}

namespace {

// A failed toolkit assertion would open a dialog and wait for a click that
// never comes; it fails the running test instead.
void fail_on_assert(const wxString& file, int line, const wxString& function,
                    const wxString& condition, const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << function << ": " << condition << " " << message;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(fail_on_assert);
    wxApp::SetInstance(new larkhopApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the toolkit: is there a display (DISPLAY)?\n");
        return 1;
    }
    // The toolkit's error log shows a modal box at idle time; here it goes
    // to the test output instead.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxTheApp->SetExitOnFrameDelete(false);
    int result = 1;
    wxTheApp->CallAfter([&result] {
        result = RUN_ALL_TESTS();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->OnRun();
    wxEntryCleanup();
    return result;
}
