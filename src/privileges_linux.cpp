#include "privileges_linux.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

std::string executable_path(const char* fallback)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(fallback);
}

std::string probe_helper_path()
{
    const std::string own = executable_path();
    const size_t slash = own.rfind('/');
    return (slash == std::string::npos ? std::string(".") : own.substr(0, slash)) +
           "/pathfinch-probe";
}

std::string privilege_fix_text() { return "setcap cap_net_raw=ep " + probe_helper_path(); }

bool may_capture_frames()
{
    // The kernel asks for CAP_NET_RAW in the network namespace's user
    // namespace for a raw IP socket as for the packet socket that libpcap
    // opens, so the answer is the one libpcap would get. A packet socket is
    // not used for the question: its release waits for an RCU grace period
    // (milliseconds on a busy machine), and this runs before anything else.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno != EPERM && errno != EACCES;
}
