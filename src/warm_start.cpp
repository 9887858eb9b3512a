/*
 * Runs one job on a thread and lets others wait for its two reports, which are kept as flags under
 * lock_ so that a report made before the wait is not missed. The waits have no timeout, so the job
 * must make both reports.
 */
#include "warm_start.h"

void warm_start::start(std::function<void()> job)
{
    if (thread_.joinable()) return;
    pending_ = true;
    done_ = false;
    thread_ = std::thread([this, job] {
        job();
        done_ = true;
    });
}

void warm_start::found(std::vector<wxString>& lines, bool ready)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        lines_.swap(lines);
        ready_ = ready;
        found_ = true;
    }
    signal_.notify_all();
}

void warm_start::staged()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        staged_ = true;
    }
    signal_.notify_all();
}

bool warm_start::take_found(std::vector<wxString>& lines)
{
    pending_ = false;
    std::unique_lock<std::mutex> lock(lock_);
    signal_.wait(lock, [this] { return found_; });
    lines.swap(lines_);
    return ready_;
}

void warm_start::wait_for_stage()
{
    {
        std::lock_guard<std::mutex> lock(join_lock_);
        if (!thread_.joinable()) return;
    }
    // join_lock_ is released by now; held during this wait, it would keep finish from joining.
    std::unique_lock<std::mutex> lock(lock_);
    signal_.wait(lock, [this] { return staged_; });
}

void warm_start::finish()
{
    std::lock_guard<std::mutex> lock(join_lock_);
    if (thread_.joinable()) thread_.join();
}
