#include "gui_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <glib.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "app.h"
#include "info_box.h"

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

wxString text_of_info_box(const std::function<void()>& open)
{
    wxString shown;
    bool seen = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* box = dynamic_cast<info_box*>(window);
            if (box == nullptr || !box->IsShown() || seen) continue;
            seen = true;
            shown = box->text_field->GetValue();
            box->Close(true);
        }
    });
    timer.Start(30);
    open();
    timer.Stop();
    return shown;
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

// Warnings and criticals of the toolkit's own libraries, each one a fault of
// the window (a widget laid out at a size it cannot have, a call on a
// destroyed object): counted, and failing the running test. Other messages
// only go to the output as they would.
std::atomic<int> toolkit_warnings{0};

bool is_toolkit_domain(const char* domain)
{
    if (domain == nullptr) return false;
    for (const char* ours : {"Gtk", "Gdk", "GLib-GObject"})
        if (std::strcmp(domain, ours) == 0) return true;
    return false;
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer data)
{
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        const char* domain = nullptr;
        const char* message = "";
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
                domain = static_cast<const char*>(fields[i].value);
            else if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                message = static_cast<const char*>(fields[i].value);
        }
        if (is_toolkit_domain(domain)) {
            ++toolkit_warnings;
            ADD_FAILURE() << domain << ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ")
                          << message;
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_log_set_writer_func(write_log, nullptr, nullptr);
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
    if (toolkit_warnings > 0) {
        fprintf(stderr, "%d warning(s) of the toolkit: see above\n", toolkit_warnings.load());
        return 1;
    }
    return result;
}
