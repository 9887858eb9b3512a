// The window's memory while it traces in repeat mode, for scripts/bench:
// the real window traces HOST in rounds, every page shown in turn so that
// each web page has drawn, and after SECONDS prints "measure PID". The
// bench then reads the PSS of that process and of every process under it
// (WebKit's web and network processes) while the window keeps tracing for
// a few seconds more.
//   window_memory_bench HOST SECONDS
// With --latency, the window traces HOST in rounds INTERVAL apart with the
// Latency page in view all along: it prints "window PID" once the trace
// started, so that the bench samples the processes while it runs, and ends
// after SECONDS.
//   window_memory_bench HOST SECONDS --latency INTERVAL   e.g. "0.1 s"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "main_frame.h"

namespace {

constexpr int tick_ms = 500;
constexpr int linger_ticks = 10;
constexpr int latency_page = 3;

class bench_app : public wxApp {
public:
    bool OnInit() override
    {
        holding_latency_ = argc == 5 && argv[3] == "--latency";
        if (argc != 3 && !holding_latency_) {
            std::fprintf(stderr, "usage: window_memory_bench HOST SECONDS [--latency INTERVAL]\n");
            return false;
        }
        measure_tick_ = std::atoi(argv[2].c_str()) * 1000 / tick_ms;
        frame_ = new larkhopFrame("PathFinch");
        frame_->Show();
        frame_->host_entry->SetValue(argv[1]);
        frame_->repeat_box->SetValue(true);
        notebook_ = dynamic_cast<wxNotebook*>(wxWindow::FindWindowByName("notebook", frame_));
        if (holding_latency_) {
            if (!frame_->interval_field->SetStringSelection(argv[4])) {
                std::fprintf(stderr, "no interval \"%s\"\n", static_cast<const char*>(argv[4].utf8_str()));
                return false;
            }
            if (notebook_ != nullptr) notebook_->SetSelection(latency_page);
        }
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame_->trace_button->GetId());
        click.SetEventObject(frame_->trace_button);
        frame_->trace_button->GetEventHandler()->ProcessEvent(click);
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &bench_app::on_tick, this);
        timer_.Start(tick_ms);
        if (holding_latency_) {
            std::printf("window %ld\n", static_cast<long>(getpid()));
            std::fflush(stdout);
        }
        return true;
    }

private:
    void on_tick(wxTimerEvent&)
    {
        ++ticks_;
        if (holding_latency_) {
            if (ticks_ < measure_tick_) return;
            timer_.Stop();
            frame_->Close(true);
            ExitMainLoop();
            return;
        }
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
    bool holding_latency_ = false;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench_app);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
