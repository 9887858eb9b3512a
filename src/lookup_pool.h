// The engine's lookup threads: a bounded pool that runs one job per
// (trace, address), owned by the engine. Jobs of a trace that was
// cancelled are dropped from the queue, the running ones are told to stop
// early, and their results are never delivered. The destructor cancels
// everything and joins every thread: none is ever left detached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "hop_record.h"

class lookup_pool {
public:
    // Runs on a pool thread; should end soon once `cancelled` is set.
    using job = std::function<hop_record(const wxString& address, const std::atomic<bool>& cancelled)>;
    // Called on the pool thread with the result of a job that was not
    // cancelled, while the pool's lock is not held.
    using delivery = std::function<void(unsigned trace, hop_record result)>;

    lookup_pool(size_t threads, job run, delivery deliver);
    ~lookup_pool();

    lookup_pool(const lookup_pool&) = delete;
    lookup_pool& operator=(const lookup_pool&) = delete;

    void submit(unsigned trace, const wxString& address);
    // Cancels the jobs of every trace other than `keep`.
    void cancel_all_but(unsigned keep);
    // Threads started so far (they are started as jobs come, up to the bound).
    size_t threads() const;

private:
    struct task {
        unsigned trace;
        wxString address;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void work();
    bool next_task(task& taken);

    const size_t bound_;
    job run_;
    delivery deliver_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<task> queue_;
    std::vector<task> running_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool closing_ = false;
};
