#include "socket_release_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// In the child of a process with threads only system calls are safe: no
// allocation, no library locks.
void close_all_but(std::vector<int>& kept)
{
    unsigned first = 0;
    for (int fd : kept) {
        if (static_cast<unsigned>(fd) > first)
            syscall(SYS_close_range, first, static_cast<unsigned>(fd) - 1, 0u);
        first = static_cast<unsigned>(fd) + 1;
    }
    syscall(SYS_close_range, first, UINT_MAX, 0u);
}

// The program's own handlers (a clean end on SIGINT, SIGTERM) are not the
// child's: a signal just ends it, and its exit releases the sockets.
void default_signals()
{
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal_number, &plain, nullptr);
}

void hold_until_parent_ends(int ended)
{
    char byte;
    long n;
    do
        n = syscall(SYS_read, ended, &byte, 1);
    while (n > 0 || (n < 0 && errno == EINTR));
}

}  // namespace

bool release_after_exit(const std::vector<int>& descriptors)
{
    std::vector<int> kept;
    for (int fd : descriptors)
        if (fd >= 0) kept.push_back(fd);
    if (kept.empty()) return true;
    // The child reads the pipe's end until every writer is gone: this
    // process holds the only write end, close-on-exec so that nothing it
    // starts from here keeps the child waiting.
    int ended[2];
    if (pipe2(ended, O_CLOEXEC) != 0) return false;
    kept.push_back(ended[0]);
    std::sort(kept.begin(), kept.end());
    const pid_t child = fork();
    if (child < 0) {
        close(ended[0]);
        close(ended[1]);
        return false;
    }
    if (child == 0) {
        default_signals();
        close_all_but(kept);
        hold_until_parent_ends(ended[0]);
        syscall(SYS_exit_group, 0);
    }
    // Left open until this process ends. The child is not waited for: it
    // goes to init once this process has gone.
    close(ended[0]);
    return true;
}
