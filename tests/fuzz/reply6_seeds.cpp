// Writes the seed frames of the IPv6 matcher's fuzz target into a directory,
// built from the probes themselves (tests/reply6_fixtures.h): each kind of
// answer, with extension headers, in every framing. Built with the fuzzers:
//   build-fuzz/reply6_seeds tests/fuzz/corpus/reply6
#include "probe_sized.h"
#include "reply6_fixtures.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fixture6;

// The packet behind each link's header: Ethernet, none, Linux cooked.
std::vector<std::pair<std::string, bytes>> framed(const bytes& packet)
{
    bytes cooked = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x86, 0xdd};
    append(cooked, packet);
    return {{"ethernet", ethernet(packet)}, {"raw", packet}, {"cooked", cooked}};
}

// The probe of `hop` of a discovery's flow, as sent.
bytes flow_probe(bool tcp, int hop, uint16_t flow)
{
    probe_context context = probe_context_of(1);
    context.flow = flow;
    probe_burst6 burst(context);
    while (burst.next())
        if (burst.is_tcp() == tcp && burst.hop() == hop)
            return {burst.packet(), burst.packet() + burst.length()};
    return {};
}

// A router's packet too big naming `mtu`, quoting the start of `probe`.
bytes packet_too_big(uint32_t mtu, const bytes& probe)
{
    bytes packet = icmpv6_error(2, 0, router, bytes(probe.begin(), probe.begin() + 200));
    for (int i = 0; i < 4; ++i) packet[44 + i] = static_cast<uint8_t>(mtu >> (24 - 8 * i));
    return packet;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const bytes tcp3 = probe(true, 3);
    const bytes echo5 = probe(false, 5);
    const std::pair<const char*, bytes> packets[] = {
        {"time-exceeded-tcp", time_exceeded(tcp3)},
        {"time-exceeded-echo", time_exceeded(echo5)},
        {"time-exceeded-tcp-round-2", time_exceeded(probe(true, 4, 2))},
        {"unreachable-port-tcp", unreachable(4, tcp3, destination)},
        {"unreachable-no-route-echo", unreachable(0, echo5, router)},
        {"time-exceeded-extensions",
         with_extensions(time_exceeded(with_extensions(tcp3, {0, 43, 44, 60})), {0, 60})},
        {"packet-too-big-tcp", packet_too_big(1400, sized_tcp_probe(probe_context_of(1), 3, 1500))},
        {"unreachable-fragment-quote", unreachable(1, with_extensions(echo5, {44}), router)},
        {"echo-reply", echo_reply(9)},
        {"echo-reply-round-3", echo_reply(9, 3)},
        {"syn-ack", tcp_answer(8, 0x12)},
        {"rst-ack-fragment", with_extensions(tcp_answer(8, 0x14), {44})},
        {"time-exceeded-tcp-flow-7", time_exceeded(flow_probe(true, 4, 7))},
        {"time-exceeded-echo-flow-7", time_exceeded(flow_probe(false, 4, 7))},
    };
    for (const auto& [name, packet] : packets) {
        for (const auto& [link, frame] : framed(packet)) {
            const std::string path = std::string(argv[1]) + "/" + name + "-" + link;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
