// Start-up of a trace in the window, for scripts/bench: the real window
// traces its host again and again, pressed through its Trace button, and
// prints the UTC time (microseconds) of every press. scripts/bench sets
// these against the first probe of each burst on the wire.
//   startup_bench HOST TRACES
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/timer.h>

#include "main_frame.h"

namespace {

constexpr int ip_column = 1;

class bench_app : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 3) {
            std::fprintf(stderr, "usage: startup_bench HOST TRACES\n");
            return false;
        }
        host_ = argv[1];
        traces_ = std::atoi(argv[2].c_str());
        frame_ = new larkhopFrame("PathFinch");
        frame_->Show();
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &bench_app::on_tick, this);
        timer_.Start(5);
        return true;
    }

private:
    void press_trace()
    {
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, frame_->trace_button->GetId());
        click.SetEventObject(frame_->trace_button);
        frame_->trace_button->GetEventHandler()->ProcessEvent(click);
    }

    bool destination_shown() const
    {
        const wxListCtrl* list = frame_->results_list;
        const wxString destination = frame_->destination_field->GetValue();
        for (long row = 1; row < list->GetItemCount(); ++row)
            if (!destination.empty() && list->GetItemText(row, ip_column) == destination)
                return true;
        return false;
    }

    void on_tick(wxTimerEvent&)
    {
        const bool tracing = !frame_->host_entry->IsEnabled();
        if (tracing && !destination_shown() && wxGetLocalTimeMillis() - pressed_ < 3000) return;
        if (tracing) press_trace();  // Stop Trace
        if (done_ == traces_) {
            timer_.Stop();
            frame_->Destroy();
            ExitMainLoop();
            return;
        }
        frame_->host_entry->SetValue(host_);
        pressed_ = wxGetLocalTimeMillis();
        const long long requested = wxGetUTCTimeUSec().GetValue();
        press_trace();
        std::printf("request %lld\n", requested);
        std::fflush(stdout);
        ++done_;
    }

    larkhopFrame* frame_ = nullptr;
    wxTimer timer_;
    wxString host_;
    int traces_ = 0;
    int done_ = 0;
    wxLongLong pressed_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench_app);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
