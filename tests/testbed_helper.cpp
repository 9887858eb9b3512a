// Processes that the test bed (testbed.sh) leaves running:
//   testbed_helper delay MS TAP_A TAP_B   creates two TAP devices and passes
//       every frame from one to the other MS milliseconds later (a link with
//       a delay, since netem is not available); the devices are moved into
//       their namespaces after "ready" is printed and keep working there.
//   testbed_helper tun MS TYPE TUN_A TUN_B   the same with two TUN devices
//       (bare IP packets, no Ethernet, no ARP): a tunnel such as a VPN's.
//       TUN_A shows the hardware type TYPE: none (as a TUN device comes,
//       libpcap's RAW), ppp (libpcap captures it cooked, LINUX_SLL) or fddi
//       (a link type the engine has no framing for).
//   testbed_helper listen PORT            holds a listening TCP socket, IPv4
//       and IPv6.
//   testbed_helper udp-echo PORT          sends every UDP datagram to PORT
//       back to where it came from, IPv4 and IPv6.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// flags: IFF_TAP or IFF_TUN. hardware_type: the device's ARPHRD type, or
// -1 to keep the driver's.
int open_tap(const char* name, short flags = IFF_TAP, int hardware_type = -1)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq request{};
    request.ifr_flags = static_cast<short>(flags | IFF_NO_PI);
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0 ||
        (hardware_type >= 0 &&
         ioctl(fd, TUNSETLINK, static_cast<unsigned long>(hardware_type)) != 0)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

int hardware_type_of(const std::string& name)
{
    if (name == "none")
        return -1;
    if (name == "ppp")
        return ARPHRD_PPP;
    if (name == "fddi")
        return ARPHRD_FDDI;
    return -2;
}

struct queued_frame {
    steady::time_point due;
    std::vector<unsigned char> bytes;
};

// Passes every frame (or packet) read from one device to the other
// delay_ms later.
int run_delay(int delay_ms, const int fds[2])
{
    if (fds[0] < 0 || fds[1] < 0) {
        std::perror("tap");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto delay = std::chrono::milliseconds(delay_ms);
    std::deque<queued_frame> queues[2];  // queues[i]: frames to write to fds[i]
    unsigned char buffer[65536];
    for (;;) {
        int timeout = -1;
        const auto now = steady::now();
        for (const auto& queue : queues)
            if (!queue.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::microseconds>(queue.front().due - now)
                        .count();
                const int ms = wait <= 0 ? 0 : static_cast<int>((wait + 999) / 1000);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(polls, 2, timeout) < 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            if ((polls[side].revents & POLLIN) == 0)
                continue;
            for (;;) {
                const ssize_t n = read(fds[side], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                queues[1 - side].push_back({steady::now() + delay, {buffer, buffer + n}});
            }
        }
        for (int side = 0; side < 2; ++side) {
            auto& queue = queues[side];
            while (!queue.empty() && queue.front().due <= steady::now()) {
                if (write(fds[side], queue.front().bytes.data(), queue.front().bytes.size()) < 0 &&
                    errno == EAGAIN)
                    break;
                queue.pop_front();
            }
        }
    }
}

// A listening socket for both families (IPv4 as mapped addresses), or
// for IPv4 alone where the kernel has no IPv6.
int open_listener(int port, int type = SOCK_STREAM)
{
    const int on = 1, off = 0;
    int fd = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_any;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
    }
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int run_listen(int port)
{
    const int fd = open_listener(port);
    if (fd < 0 || listen(fd, 64) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int connection = accept(fd, nullptr, nullptr);
        if (connection >= 0)
            close(connection);
    }
}

int run_udp_echo(int port)
{
    const int fd = open_listener(port, SOCK_DGRAM);
    if (fd < 0) {
        std::perror("udp-echo");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        char datagram[2048];
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        const ssize_t got = recvfrom(fd, datagram, sizeof datagram, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        if (got >= 0)
            sendto(fd, datagram, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                   from_length);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "delay" && argc == 5) {
        const int fds[2] = {open_tap(argv[3]), open_tap(argv[4])};
        return run_delay(std::atoi(argv[2]), fds);
    }
    if (mode == "tun" && argc == 6 && hardware_type_of(argv[3]) >= -1) {
        const int fds[2] = {open_tap(argv[4], IFF_TUN, hardware_type_of(argv[3])),
                            open_tap(argv[5], IFF_TUN)};
        return run_delay(std::atoi(argv[2]), fds);
    }
    if (mode == "listen" && argc == 3)
        return run_listen(std::atoi(argv[2]));
    if (mode == "udp-echo" && argc == 3)
        return run_udp_echo(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: testbed_helper delay MS TAP_A TAP_B | tun MS none|ppp|fddi TUN_A TUN_B | "
                 "listen PORT | udp-echo PORT\n");
    return 2;
}
