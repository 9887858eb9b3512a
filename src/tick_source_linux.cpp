#include "tick_source_linux.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <wx/evtloop.h>

tick_source::~tick_source()
{
    close();
}

bool tick_source::start(int interval_ms)
{
    close();
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return false;
    itimerspec every{};
    every.it_interval.tv_sec = interval_ms / 1000;
    every.it_interval.tv_nsec = static_cast<long>(interval_ms % 1000) * 1000000L;
    every.it_value = every.it_interval;
    if (timerfd_settime(fd_, 0, &every, nullptr) == 0)
        source_ = wxEventLoopBase::AddSourceForFD(fd_, this, wxEVENT_SOURCE_INPUT);
    if (source_ != nullptr) return true;
    const int error = errno;
    close();
    errno = error != 0 ? error : EINVAL;
    return false;
}

void tick_source::stop()
{
    // Removing the watch from inside its own callback would free what is
    // running: the timer is only disarmed.
    const itimerspec never{};
    if (fd_ >= 0) timerfd_settime(fd_, 0, &never, nullptr);
}

void tick_source::close()
{
    delete source_;
    source_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Ticks that passed while the loop was busy come as one.
void tick_source::OnReadWaiting()
{
    uint64_t expirations = 0;
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
    on_tick_();
}
