// What an event loop that falls behind costs: the engine traces TARGETS
// targets in rounds every INTERVAL seconds through echo_targets_prober (no
// root, no network), while the loop applies the reports; then, CYCLES
// times, the loop stops applying for STALL seconds and catches up again.
// Prints the reports waiting in the engine's inbox and the resident memory
// as the loop keeps up, at the end of each stall and once it caught up, and
// what the C library held then in all its arenas: in use, and freed but
// kept (mallinfo2), and the resident memory after malloc_trim gave back
// what it could.
//   inbox_backlog_bench [TARGETS [INTERVAL [STALL [CYCLES]]]]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "echo_targets_prober.h"
#include "pathfinch.h"

namespace {

using steady = std::chrono::steady_clock;

long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class quiet_listener : public session_listener {
public:
    long closed = 0;
    void on_log_line(const wxString&) override {}
    void on_hop_changed(const trace_session&, const hop_update&) override {}
    void on_round_closed(const trace_session&, int) override { ++closed; }
};

// Applies the engine's reports as an event loop does for `seconds`; the
// most reports that waited at once.
size_t keep_up(pathfinch& engine, double seconds)
{
    size_t most = 0;
    const auto until = steady::now() + std::chrono::duration<double>(seconds);
    while (steady::now() < until) {
        most = std::max(most, engine.queued_reports());
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return most;
}

void print(const char* when, size_t queued, long closed)
{
    const struct mallinfo2 m = mallinfo2();
    std::printf("%-22s queued %8zu  rounds closed %7ld  rss_kib %7ld  malloc in use %7zu kib, "
                "kept free %7zu kib\n",
                when, queued, closed, resident_kib(), (m.uordblks + m.hblkhd) / 1024,
                m.fordblks / 1024);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int targets = argc > 1 ? std::atoi(argv[1]) : 100;
    const double interval = argc > 2 ? std::atof(argv[2]) : 0.1;
    const double stall = argc > 3 ? std::atof(argv[3]) : 20;
    const int cycles = argc > 4 ? std::atoi(argv[4]) : 3;
    if (targets < 2 || targets > 250 || interval <= 0 || stall < 0 || cycles < 0) {
        std::fprintf(stderr, "usage: inbox_backlog_bench [TARGETS [INTERVAL [STALL [CYCLES]]]]\n");
        return 2;
    }
    wxInitializer wx;
    if (!wx.IsOk()) return 2;
    quiet_listener listener;
    auto engine = std::make_unique<pathfinch>(&listener, std::make_unique<echo_targets_prober>());
    engine->set_lookups(false);
    engine->set_max_pps(100000);
    engine->set_rounds(0, interval);
    std::vector<wxString> hosts;
    for (int t = 0; t < targets; ++t) hosts.push_back(wxString::Format("10.0.9.%d", 2 + t));
    if (!engine->start_traces(hosts)) return 1;
    size_t most = keep_up(*engine, 10);
    print("keeping up (most)", most, listener.closed);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        std::this_thread::sleep_for(std::chrono::duration<double>(stall));
        print(("stalled " + std::to_string(cycle)).c_str(), engine->queued_reports(),
              listener.closed);
        most = keep_up(*engine, std::max(5.0, stall));
        print(("caught up " + std::to_string(cycle)).c_str(), engine->queued_reports(),
              listener.closed);
    }
    malloc_trim(0);
    print("after malloc_trim", engine->queued_reports(), listener.closed);
    engine->stop_trace();
    return 0;
}
