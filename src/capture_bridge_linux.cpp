#include "capture_bridge_linux.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <net/if_arp.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t slot_bytes = 2048;
// How long the bridge waits for the kernel to switch stamping on (its work
// queue runs within microseconds on an idle machine) before the trace is
// left to wait for the ring instead.
constexpr int stamp_patience_us = 5000;

bool attach(int fd, const sock_filter* code, size_t length)
{
    sock_fprog program{};
    program.len = static_cast<unsigned short>(length);
    program.filter = const_cast<sock_filter*>(code);
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// The data of the first control message of this level and type that holds
// `size` bytes.
const unsigned char* control_data(msghdr& message, int level, int type, size_t size)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == level && c->cmsg_type == type && c->cmsg_len >= CMSG_LEN(size))
            return CMSG_DATA(c);
    return nullptr;
}

// libpcap puts a tag that the driver took off back into the frame; such a
// frame is not handed over at all here, as the ring's copy would not match.
bool vlan_tagged(msghdr& message)
{
    const unsigned char* data =
        control_data(message, SOL_PACKET, PACKET_AUXDATA, sizeof(tpacket_auxdata));
    if (data == nullptr) return false;
    tpacket_auxdata aux;
    std::memcpy(&aux, data, sizeof aux);
    return (aux.tp_status & TP_STATUS_VLAN_VALID) != 0;
}

int64_t now_ns(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t stamp_ns_of(msghdr& message)
{
    const unsigned char* data = control_data(message, SOL_SOCKET, SCM_TIMESTAMPNS, sizeof(timespec));
    if (data == nullptr) return 0;
    timespec stamp;
    std::memcpy(&stamp, data, sizeof stamp);
    return static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

// One read without waiting, its control messages kept for the stamp, and
// the clock reading taken just before it. Filled in place: the message
// points at its own part.
struct stamped_read {
    iovec part{};
    msghdr message{};
    int64_t before_read = 0;
    ssize_t length = -1;
    int64_t stamp_ns = 0;

    // Stamped on its way in, before this read, not by the read itself.
    bool stamped_before_read() const { return stamp_ns != 0 && stamp_ns < before_read; }
};

void read_once(int fd, void* buffer, size_t size, char* control, size_t control_size,
               stamped_read& read)
{
    read.part = {buffer, size};
    read.message = {};
    read.message.msg_iov = &read.part;
    read.message.msg_iovlen = 1;
    read.message.msg_control = control;
    read.message.msg_controllen = control_size;
    read.before_read = now_ns(CLOCK_REALTIME);
    read.length = recvmsg(fd, &read.message, MSG_DONTWAIT);
    read.stamp_ns = read.length < 0 ? 0 : stamp_ns_of(read.message);
}

enum class datagram_came { stamped, unstamped, not_at_all };

// One datagram to `fd` itself: whether it came back stamped before the
// read that took it.
datagram_came stamped_on_the_way(int fd, const sockaddr_in& self)
{
    const char byte = 0;
    if (sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 1)
        return datagram_came::not_at_all;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 1) != 1) return datagram_came::not_at_all;
    char data[16];
    alignas(8) char control[CMSG_SPACE(sizeof(timespec))];
    stamped_read read;
    read_once(fd, data, sizeof data, control, sizeof control, read);
    if (read.length < 0) return datagram_came::not_at_all;
    return read.stamped_before_read() ? datagram_came::stamped : datagram_came::unstamped;
}

// Protocol 0: the socket receives nothing until it is bound, so the filter
// is in place before the first frame, and the bind does not wait.
int filtered_socket(const bpf_program& filter)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    static_assert(sizeof(sock_filter) == sizeof(bpf_insn), "one instruction format");
    if (attach(fd, reinterpret_cast<const sock_filter*>(filter.bf_insns), filter.bf_len) &&
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
        setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

bool kernel_stamps_frames(int patience_us)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    bool stamped = false;
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
        bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
        const int64_t deadline = now_ns(CLOCK_MONOTONIC) + int64_t{patience_us} * 1000;
        for (;;) {
            // Loopback that does not carry it cannot tell: the ring, then.
            const datagram_came came = stamped_on_the_way(fd, self);
            stamped = came == datagram_came::stamped;
            if (came != datagram_came::unstamped || now_ns(CLOCK_MONOTONIC) >= deadline) break;
            usleep(100);
        }
    }
    ::close(fd);
    return stamped;
}

bool is_ethernet_device(const std::string& device)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
    const bool ethernet =
        ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    ::close(fd);
    return ethernet;
}

capture_bridge::~capture_bridge()
{
    close();
}

bool capture_bridge::open(const std::string& device, const bpf_program& filter)
{
    if (capturing_) return true;
    if (fd_ >= 0) {
        errno = EAGAIN;
        return false;
    }
    const int index = static_cast<int>(if_nametoindex(device.c_str()));
    if (index == 0 || !is_ethernet_device(device)) {
        errno = ENODEV;
        return false;
    }
    const int fd = filtered_socket(filter);
    if (fd < 0) return false;
    // Our SO_TIMESTAMPNS has asked the kernel to stamp frames at the taps;
    // until it does, this socket would stamp a frame when it is read.
    // Closing it would wait for a grace period, which is what the bridge is
    // there to save: it is kept, unbound and receiving nothing, until the
    // bridge goes.
    fd_ = fd;
    if (!kernel_stamps_frames(stamp_patience_us)) {
        errno = EAGAIN;
        return false;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = index;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    // Room for a first burst to many targets with its answers before the
    // ring takes over (some tens of milliseconds): beyond the machine's
    // limit where the process may (CAP_NET_ADMIN), up to it otherwise.
    const int room = 4 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    capturing_ = true;
    return true;
}

// A frame the kernel stamped at the tap carries a time before the read
// that takes it; one that passed the tap unstamped (stamping was switched
// off meanwhile by the kernel's work queue) is stamped by the read itself,
// after the clock reading taken just before it.
bool capture_bridge::read_waiting(const frame_handler& handler)
{
    if (!capturing_) return true;
    alignas(8) uint8_t frame[slot_bytes];
    alignas(8) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(tpacket_auxdata))];
    stamped_read read;
    for (;;) {
        read_once(fd_, frame, sizeof frame, control, sizeof control, read);
        if (read.length < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (vlan_tagged(read.message)) continue;
        const size_t kept = std::min(static_cast<size_t>(read.length), sizeof frame);
        handler(frame, kept, read.stamp_ns / 1000, read.stamped_before_read());
    }
}

void capture_bridge::silence()
{
    if (!capturing_) return;
    const sock_filter nothing = BPF_STMT(BPF_RET | BPF_K, 0);
    attach(fd_, &nothing, 1);
}

void capture_bridge::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    capturing_ = false;
}
