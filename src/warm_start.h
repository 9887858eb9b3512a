// A start-up job on a thread of its own, while the program goes on
// starting: it reports once what it found (with its log lines, held for
// whoever asks) and once that the first trace may go ahead (staged), and
// then goes on with the slow rest. Whoever asks waits only as far as it
// needs to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/string.h>

class warm_start {
public:
    warm_start() = default;
    ~warm_start() { finish(); }
    warm_start(const warm_start&) = delete;
    warm_start& operator=(const warm_start&) = delete;

    // Runs `job` on the thread, unless one has run already.
    void start(std::function<void()> job);
    // The job's findings: its log lines and whether the prober is ready.
    void found(std::vector<wxString>& lines, bool ready);
    // The job has set up what a first trace needs before it may send.
    void staged();

    // Whether a job was started and its findings were not taken yet.
    bool pending() const { return pending_; }
    // Waits for the findings and takes them (their lines in `lines`).
    bool take_found(std::vector<wxString>& lines);
    // Waits until the job is staged; at once when none runs.
    void wait_for_stage();
    // Whether the job has ended (it may still wait to be joined).
    bool done() const { return done_; }
    // Waits for the job's thread to end.
    void finish();

private:
    std::thread thread_;
    std::mutex join_lock_;  // the engine's and the trace thread's calls
    bool pending_ = false;  // the findings have not been taken yet
    std::mutex lock_;
    std::condition_variable signal_;
    bool found_ = false;
    bool staged_ = false;  // the first trace may go ahead, or never will
    std::atomic<bool> done_{false};
    bool ready_ = false;
    std::vector<wxString> lines_;
};
