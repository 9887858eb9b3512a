#include "capture_bridge_linux.h"

#include <linux/filter.h>
#include <net/if_arp.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t slot_bytes = 2048;

bool attach(int fd, const sock_filter* code, size_t length)
{
    sock_fprog program{};
    program.len = static_cast<unsigned short>(length);
    program.filter = const_cast<sock_filter*>(code);
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

int64_t stamp_of(msghdr& message)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
        if (c->cmsg_len < CMSG_LEN(sizeof(timeval))) continue;
        timeval stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        return static_cast<int64_t>(stamp.tv_sec) * 1000000 + stamp.tv_usec;
    }
    return 0;
}

// libpcap puts a tag that the driver took off back into the frame; such a
// frame is not handed over at all here, as the ring's copy would not match.
bool vlan_tagged(msghdr& message)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA) continue;
        if (c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata))) continue;
        tpacket_auxdata aux;
        std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
        return (aux.tp_status & TP_STATUS_VLAN_VALID) != 0;
    }
    return false;
}

}  // namespace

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
    if (fd_ >= 0) return true;
    const int index = static_cast<int>(if_nametoindex(device.c_str()));
    if (index == 0 || !is_ethernet_device(device)) {
        errno = ENODEV;
        return false;
    }
    // Protocol 0: the socket receives nothing until it is bound, so the
    // filter is in place before the first frame, and the bind does not wait.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = index;
    static_assert(sizeof(sock_filter) == sizeof(bpf_insn), "one instruction format");
    if (!attach(fd, reinterpret_cast<const sock_filter*>(filter.bf_insns), filter.bf_len) ||
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // Room for a first burst to many targets with its answers before the
    // ring takes over (some tens of milliseconds): beyond the machine's
    // limit where the process may (CAP_NET_ADMIN), up to it otherwise.
    const int room = 4 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    fd_ = fd;
    return true;
}

bool capture_bridge::read_waiting(const frame_handler& handler)
{
    if (fd_ < 0) return true;
    alignas(8) uint8_t frame[slot_bytes];
    alignas(8) char control[CMSG_SPACE(sizeof(timeval)) + CMSG_SPACE(sizeof(tpacket_auxdata))];
    for (;;) {
        iovec part{frame, sizeof frame};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(fd_, &message, MSG_DONTWAIT);
        if (length < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (vlan_tagged(message)) continue;
        const size_t kept = std::min(static_cast<size_t>(length), sizeof frame);
        handler(frame, kept, stamp_of(message));
    }
}

void capture_bridge::silence()
{
    if (fd_ < 0) return;
    const sock_filter nothing = BPF_STMT(BPF_RET | BPF_K, 0);
    attach(fd_, &nothing, 1);
}

void capture_bridge::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
