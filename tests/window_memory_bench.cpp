// The window's memory while it traces in repeat mode, for scripts/bench:
// the real window traces HOST in rounds, every page shown in turn so that
// each web page has drawn, and after SECONDS prints "measure PID". The
// bench then reads the PSS of that process and of every process under it
// (WebKit's web and network processes) while the window keeps tracing for
// a few seconds more.
//   window_memory_bench HOST SECONDS
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "main_frame.h"

namespace {

constexpr int tick_ms = 500;
constexpr int linger_ticks = 10;

class bench_app : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 3) {
            std::fprintf(stderr, "usage: window_memory_bench HOST SECONDS\n");
            return false;
        }
        measure_tick_ = std::atoi(argv[2].c_str()) * 1000 / tick_ms;
        frame_ = new larkhopFrame("PathFinch");
        frame_->Show();
        frame_->host_entry->SetValue(argv[1]);
        frame_->repeat_box->SetValue(true);
        notebook_ = dynamic_cast<wxNotebook*>(wxWindow::FindWindowByName("notebook", frame_));
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame_->trace_button->GetId());
        click.SetEventObject(frame_->trace_button);
        frame_->trace_button->GetEventHandler()->ProcessEvent(click);
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &bench_app::on_tick, this);
        timer_.Start(tick_ms);
        return true;
    }

private:
    void on_tick(wxTimerEvent&)
    {
        ++ticks_;
        // Every page in turn, then back to the first.
        if (notebook_ != nullptr && ticks_ <= static_cast<int>(notebook_->GetPageCount()))
            notebook_->SetSelection(ticks_ % notebook_->GetPageCount());
        if (ticks_ == measure_tick_) {
            std::printf("measure %ld\n", static_cast<long>(getpid()));
            std::fflush(stdout);
        }
        if (ticks_ < measure_tick_ + linger_ticks) return;
        timer_.Stop();
        frame_->Close(true);
        ExitMainLoop();
    }

    larkhopFrame* frame_ = nullptr;
    wxNotebook* notebook_ = nullptr;
    wxTimer timer_;
    int ticks_ = 0;
    int measure_tick_ = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench_app);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
