// A steady tick for a console event loop: a timer descriptor that the loop
// watches with the rest of its sources. wxWidgets' console loop rounds the
// time left to its next timer down to whole milliseconds, so a wxTimer
// leaves it polling without waiting, over and over, through the last
// millisecond before each tick (a hundred thousand polls a second at a
// 20 ms tick); a descriptor that becomes readable lets it sleep until then.
#pragma once

#include <functional>

#include <wx/evtloopsrc.h>

class tick_source : private wxEventLoopSourceHandler {
public:
    explicit tick_source(std::function<void()> on_tick) : on_tick_(std::move(on_tick)) {}
    ~tick_source() override;
    tick_source(const tick_source&) = delete;
    tick_source& operator=(const tick_source&) = delete;

    // Ticks every `interval_ms` from now on; false with errno set when the
    // timer or its watch could not be made.
    bool start(int interval_ms);
    // No more ticks; safe inside a tick.
    void stop();
    // Lets go of the timer and its watch; while the event loop still
    // exists, and not inside a tick.
    void close();

private:
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    std::function<void()> on_tick_;
    int fd_ = -1;
    wxEventLoopSource* source_ = nullptr;
};
