// Shared between a window and the worker threads that post to it: a thread
// posts only while the window lives. The window calls end() first thing in
// its destructor; end() waits for a post that is under way, so no post can
// reach the window once its destruction has begun.
#pragma once

#include <mutex>

class liveness_token {
public:
    // Runs `post` and returns true while alive; returns false without
    // running it once end() was called.
    template <class Post>
    bool post_if_alive(Post&& post)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!alive_) return false;
        post();
        return true;
    }

    void end()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alive_ = false;
    }

private:
    std::mutex mutex_;
    bool alive_ = true;
};
