// The reply matcher's cost on frames that answer none of the probes, for
// scripts/bench (not a test):
//   reject_cost_bench make SOURCE.pcap COUNT OUT.pcap
//       writes COUNT frames to OUT.pcap, the frames of SOURCE.pcap that the
//       matcher rejects, repeated in turn
//   reject_cost_bench run FILE.pcap
//       holds every frame of FILE in memory, passes each once to the
//       matcher and prints "frames N rejected N ns_per_frame X"
// Run under valgrind --tool=callgrind --toggle-collect='match_reply*' to
// count the matcher's instructions alone.
#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reply.h"

namespace {

// All frames of a file in one buffer, so that a million of them stay small.
struct frame {
    size_t offset;
    pcap_pkthdr header;
};

struct frame_file {
    std::vector<uint8_t> bytes;
    std::vector<frame> frames;
    const uint8_t* data(const frame& f) const { return bytes.data() + f.offset; }
};

// The context of a trace from the bench's client to its destination.
match_context bench_context(const int64_t* send_times)
{
    match_context context;
    context.local_address = inet_addr("10.0.0.1");
    context.destination = inet_addr("10.0.10.2");
    context.send_times = send_times;
    return context;
}

bool read_frames(const char* path, frame_file& file_frames)
{
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path, error);
    if (file == nullptr) {
        std::fprintf(stderr, "reject_cost_bench: %s\n", error);
        return false;
    }
    pcap_pkthdr* header;
    const u_char* bytes;
    while (pcap_next_ex(file, &header, &bytes) == 1) {
        file_frames.frames.push_back({file_frames.bytes.size(), *header});
        file_frames.bytes.insert(file_frames.bytes.end(), bytes, bytes + header->caplen);
    }
    pcap_close(file);
    return true;
}

int make(const char* source, long count, const char* out_path)
{
    frame_file in;
    if (!read_frames(source, in))
        return 1;
    const int64_t send_times[30] = {};
    const match_context context = bench_context(send_times);
    std::vector<const frame*> rejected;
    for (const frame& f : in.frames)
        if (!match_reply(context, in.data(f), f.header.caplen, 0))
            rejected.push_back(&f);
    if (rejected.empty()) {
        std::fprintf(stderr, "reject_cost_bench: no rejected frame in %s\n", source);
        return 1;
    }
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* out = pcap_dump_open(dead, out_path);
    if (out == nullptr) {
        std::fprintf(stderr, "reject_cost_bench: %s\n", pcap_geterr(dead));
        pcap_close(dead);
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        const frame& f = *rejected[static_cast<size_t>(i) % rejected.size()];
        pcap_dump(reinterpret_cast<u_char*>(out), &f.header, in.data(f));
    }
    pcap_dump_close(out);
    pcap_close(dead);
    std::printf("distinct %zu of %zu written %ld\n", rejected.size(), in.frames.size(), count);
    return 0;
}

int run(const char* path)
{
    frame_file in;
    if (!read_frames(path, in))
        return 1;
    const std::vector<frame>& frames = in.frames;
    const int64_t send_times[30] = {};
    const match_context context = bench_context(send_times);
    long accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const frame& f : frames)
        if (match_reply(context, in.data(f), f.header.caplen, 0))
            ++accepted;
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames %zu rejected %zu ns_per_frame %.2f\n", frames.size(),
                frames.size() - static_cast<size_t>(accepted),
                frames.empty() ? 0.0 : ns / static_cast<double>(frames.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 5)
        return make(argv[2], std::atol(argv[3]), argv[4]);
    if (mode == "run" && argc == 3)
        return run(argv[2]);
    std::fprintf(stderr, "usage: reject_cost_bench make SOURCE.pcap COUNT OUT.pcap | "
                         "run FILE.pcap\n");
    return 2;
}
