// Fuzz target for probe lists as the probe helper's send lines: any bytes
// as a tag, a matching, a UDP port, a line limit and a list of probes over
// a few targets, rounds, flows, kinds and TTLs (a few out of range), in
// any order and with repeats. A list with a probe out of range (or a UDP
// probe without a port) goes as no line; any other goes as lines no longer
// than the limit, which the helper reads back as the tag, the matching,
// the port and exactly the list, in its order.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "probe_protocol.h"
#include "probe_send_line.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

probe_id probe_of(const uint8_t* b)
{
    static constexpr int targets[] = {0, 1, 2, target_limit - 1, target_limit, -1, 0, 1};
    static constexpr int rounds[] = {1, 2, 64, 65, INT_MAX, 0, 1, 2};
    static constexpr uint16_t flows[] = {0, 1, 2, flow_count - 1, flow_count, 0, 1, 2};
    probe_id p;
    // Out of range only when the byte's high bits say so, now and then.
    const bool out = (b[0] & 0xC0) == 0xC0;
    p.target = targets[(b[0] & 7) % (out ? 8 : 5)];
    p.round = rounds[((b[0] >> 3) & 7) % (out ? 8 : 5)];
    p.flow = flows[(b[1] & 7) % (out ? 8 : 5)];
    p.kind = (b[1] & 0x40) ? probe_kind::udp : (b[1] & 0x80) ? probe_kind::icmp : probe_kind::tcp;
    p.ttl = out ? b[2] % 32 : first_hop + b[2] % last_hop;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    // The shortest limit that takes any group (the longest start, "send
    // 4294967295 one-shot udp=65535", and group, with UDP bits, take 82),
    // up to the helper's.
    const size_t limit = 82 + (size_t{data[0]} << 2) % (request_line_limit - 81);
    const uint32_t tag = data[1] & 0x80 ? 4294967295u : data[1];
    probe_list list;
    list.matching = data[2] % 3 == 0   ? probe_matching::one_shot
                    : data[2] % 3 == 1 ? probe_matching::rounds
                                       : probe_matching::flows;
    // No port, the lowest, a common one or the highest.
    static constexpr uint16_t ports[] = {0, 1, 443, 65535};
    list.udp_port = ports[(data[2] >> 2) & 3];
    bool in_range = true;
    for (size_t i = 3; i + 3 <= size; i += 3) {
        list.probes.push_back(probe_of(data + i));
        in_range = in_range && probe_in_range(list.probes.back()) &&
                   (list.probes.back().kind != probe_kind::udp || list.udp_port != 0);
    }
    const auto lines = send_lines(tag, list, limit);
    check(lines.has_value() == in_range);
    if (!lines) return 0;
    check(lines->empty() == list.probes.empty());
    probe_list back;
    for (const std::string& line : *lines) {
        check(line.size() <= limit && line.back() == '\n' &&
              line.find('\n') == line.size() - 1);
        std::string error;
        const auto got = parse_probe_request(std::string_view(line).substr(0, line.size() - 1), error);
        check(got && got->kind == probe_request_kind::send && got->round == tag &&
              got->list.matching == list.matching && got->list.udp_port == list.udp_port &&
              !got->list.probes.empty());
        back.probes.insert(back.probes.end(), got->list.probes.begin(), got->list.probes.end());
    }
    check(back.probes == list.probes);
    return 0;
}
