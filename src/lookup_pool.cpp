/*
 * Runs submitted jobs on up to bound_ threads that share one queue. submit queues a task; work
 * takes it through next_task, runs it and delivers the result unless its cancelled flag was set
 * meanwhile. lock_ guards the queue, the running list, the thread list and the counters, and is
 * released while a job or a delivery runs.
 */
#include "lookup_pool.h"

#include <algorithm>

// A bound of 0 becomes 1, or submitted jobs would have no thread to run them.
lookup_pool::lookup_pool(size_t threads, job run, delivery deliver)
    : bound_(std::max<size_t>(threads, 1)), run_(std::move(run)), deliver_(std::move(deliver))
{
}

lookup_pool::~lookup_pool()
{
    // Filled under the lock but joined after its release, since a thread needs lock_ to leave
    // next_task or to finish its job.
    std::vector<std::thread> joined;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
        queue_.clear();
        for (task& t : running_) t.cancelled->store(true);
        joined.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : joined) thread.join();
}

void lookup_pool::submit(unsigned trace, const wxString& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closing_) return;
    // wxString shares its buffer between copies; the pool thread gets its own.
    queue_.push_back({trace, address.Clone(), std::make_shared<std::atomic<bool>>(false)});
    if (idle_ == 0 && threads_.size() < bound_)
        threads_.emplace_back(&lookup_pool::work, this);
    else
        wake_.notify_one();
}

void lookup_pool::cancel_all_but(unsigned keep)
{
    std::lock_guard<std::mutex> guard(lock_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [keep](const task& t) { return t.trace != keep; }),
                 queue_.end());
    for (task& t : running_)
        if (t.trace != keep) t.cancelled->store(true);
}

size_t lookup_pool::threads() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
}

bool lookup_pool::next_task(task& taken)
{
    std::unique_lock<std::mutex> guard(lock_);
    ++idle_;
    wake_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (closing_) return false;
    taken = queue_.front();
    queue_.pop_front();
    // The copy shares the cancelled flag, so setting it through running_ reaches the thread that
    // holds the task.
    running_.push_back(taken);
    return true;
}

void lookup_pool::work()
{
    task current;
    while (next_task(current)) {
        hop_record result = run_(current.address, *current.cancelled);
        {
            std::lock_guard<std::mutex> guard(lock_);
            running_.erase(std::find_if(running_.begin(), running_.end(), [&](const task& t) {
                return t.cancelled == current.cancelled;
            }));
        }
        // Checked after the task left the running list: a cancel from now on
        // cannot reach it, and one that came before is seen here.
        if (!current.cancelled->load()) deliver_(current.trace, std::move(result));
    }
}
