// Unrelated traffic for load tests: sends Ethernet frames out of one
// interface at a steady rate, bounded in count and in time, and prints how
// many left and at what rate. Run it in a test bed's namespace only.
//   frame_flood INTERFACE FRAMES_PER_SECOND SECONDS
// The frames carry UDP and TCP between two addresses of the client's
// subnet that no node holds, to a hardware address no node has: a capture
// in promiscuous mode sees every one, the kernels ignore them.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

constexpr long max_rate = 200000;
constexpr double max_seconds = 60;
constexpr int batch = 64;

void frame_for(uint8_t* frame, size_t length, uint32_t n)
{
    const uint8_t target[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x77};
    const uint8_t source[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x78};
    std::memset(frame, 0, length);
    std::memcpy(frame, target, 6);
    std::memcpy(frame + 6, source, 6);
    frame[12] = 0x08;
    uint8_t* ip = frame + 14;
    ip[0] = 0x45;
    const uint16_t total = htons(static_cast<uint16_t>(length - 14));
    std::memcpy(ip + 2, &total, 2);
    ip[8] = 64;
    ip[9] = (n & 1) ? IPPROTO_TCP : IPPROTO_UDP;
    const uint32_t from = inet_addr("10.0.0.200"), to = inet_addr("10.0.0.201");
    std::memcpy(ip + 12, &from, 4);
    std::memcpy(ip + 16, &to, 4);
    const uint16_t port = htons(static_cast<uint16_t>(1024 + n % 50000));
    std::memcpy(ip + 20, &port, 2);
    std::memcpy(ip + 22, &port, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: frame_flood INTERFACE FRAMES_PER_SECOND SECONDS\n");
        return 2;
    }
    const long rate = std::atol(argv[2]);
    const double seconds = std::atof(argv[3]);
    if (rate <= 0 || rate > max_rate || !(seconds > 0) || seconds > max_seconds) {
        std::fprintf(stderr, "frame_flood: rate 1..%ld per second, 0..%g seconds\n", max_rate,
                     max_seconds);
        return 2;
    }
    const unsigned index = if_nametoindex(argv[1]);
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (index == 0 || fd < 0) {
        std::perror("frame_flood");
        return 1;
    }
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_ifindex = static_cast<int>(index);
    link.sll_halen = 6;

    const long total = static_cast<long>(rate * seconds);
    uint8_t frame[80];
    const auto start = steady::now();
    const auto deadline = start + std::chrono::duration<double>(seconds * 1.5);
    long sent = 0, refused = 0;
    std::printf("ready\n");
    std::fflush(stdout);
    while (sent + refused < total && steady::now() < deadline) {
        // Paced in batches: the n-th frame leaves no earlier than n / rate.
        for (int i = 0; i < batch && sent + refused < total; ++i) {
            frame_for(frame, sizeof frame, static_cast<uint32_t>(sent + refused));
            if (sendto(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&link),
                       sizeof link) == static_cast<ssize_t>(sizeof frame))
                ++sent;
            else
                ++refused;
        }
        const auto due = start + std::chrono::duration<double>((sent + refused) / double(rate));
        std::this_thread::sleep_until(due);
    }
    const double took = std::chrono::duration<double>(steady::now() - start).count();
    std::printf("sent %ld refused %ld seconds %.3f rate %.0f\n", sent, refused, took,
                sent / took);
    close(fd);
    return 0;
}
