#include "probe_send_line.h"

#include <array>
#include <charconv>
#include <climits>

#include "line_words.h"

using line_words::next_word;

namespace {

// The kinds of a group, in the order of their fields and of their probes;
// the last (UDP) field is written only when it has bits.
constexpr std::array<probe_kind, 3> group_kinds{probe_kind::tcp, probe_kind::icmp,
                                                probe_kind::udp};
constexpr size_t udp_field = 2;

// The word naming the port of a list's UDP probes, before its groups.
constexpr std::string_view udp_word = "udp=";

constexpr std::array<std::pair<probe_matching, const char*>, 3> matching_names{{
    {probe_matching::one_shot, "one-shot"},
    {probe_matching::rounds, "rounds"},
    {probe_matching::flows, "flows"},
}};

// The TTL bits a group may carry: 1..29.
constexpr uint32_t ttl_bits = ((uint32_t{1} << (last_hop + 1)) - 1) & ~((uint32_t{1} << first_hop) - 1);

// The probes of one target, round and flow in a row of the list.
struct probe_group {
    int target = 0;
    int round = 1;
    uint16_t flow = 0;
    std::array<uint32_t, group_kinds.size()> bits{};
    size_t last_kind = 0;  // of the last probe added
    int last_ttl = 0;
};

size_t kind_index(probe_kind kind)
{
    for (size_t i = 0; i < group_kinds.size(); ++i)
        if (group_kinds[i] == kind) return i;
    return group_kinds.size();
}

// Whether `probe` may follow the probes of `group` in it: the same target,
// round and flow, and later in the group's order.
bool continues(const probe_group& group, const probe_id& probe, size_t kind)
{
    return group.target == probe.target && group.round == probe.round &&
           group.flow == probe.flow &&
           (kind > group.last_kind || (kind == group.last_kind && probe.ttl > group.last_ttl));
}

std::string hex(uint32_t bits)
{
    char text[9];
    const auto result = std::to_chars(text, text + sizeof text, bits, 16);
    return std::string(text, result.ptr);
}

std::string group_text(const probe_group& group)
{
    std::string text = std::to_string(group.target) + "." + std::to_string(group.round) + "." +
                       std::to_string(group.flow);
    for (size_t i = 0; i < group.bits.size(); ++i)
        if (i != udp_field || group.bits[i] != 0) text += ":" + hex(group.bits[i]);
    return text;
}

// A number without sign, spaces or leading zeros (decimal, or hexadecimal
// in lower case), at most `max`.
bool parse_plain(std::string_view text, int base, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (base == 16 && c >= 'a' && c <= 'f'))) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// TARGET.ROUND.FLOW:TCP:ICMP[:UDP], its probes appended to `list`; the
// UDP field only with `udp` (a line that names the port) and never 0.
bool parse_group(std::string_view word, bool udp, probe_list& list)
{
    const size_t dot = word.find('.');
    const size_t second_dot = dot == std::string_view::npos ? dot : word.find('.', dot + 1);
    const size_t colon =
        second_dot == std::string_view::npos ? second_dot : word.find(':', second_dot + 1);
    if (colon == std::string_view::npos) return false;
    uint64_t target = 0, round = 0, flow = 0;
    if (!parse_plain(word.substr(0, dot), 10, target_limit - 1, target) ||
        !parse_plain(word.substr(dot + 1, second_dot - dot - 1), 10, INT_MAX, round) ||
        round < 1 ||
        !parse_plain(word.substr(second_dot + 1, colon - second_dot - 1), 10, flow_count - 1, flow))
        return false;
    std::array<uint32_t, group_kinds.size()> bits{};
    std::string_view fields = word.substr(colon + 1);
    size_t count = 0;
    for (;;) {
        const size_t end = fields.find(':');
        uint64_t value = 0;
        if (count == bits.size() || !parse_plain(fields.substr(0, end), 16, ttl_bits, value) ||
            (value & ~ttl_bits) != 0 || (count == udp_field && (!udp || value == 0)))
            return false;
        bits[count++] = static_cast<uint32_t>(value);
        if (end == std::string_view::npos) break;
        fields = fields.substr(end + 1);
    }
    if (count < udp_field) return false;
    bool any = false;
    for (size_t i = 0; i < bits.size(); ++i)
        for (int ttl = first_hop; ttl <= last_hop; ++ttl)
            if ((bits[i] >> ttl) & 1) {
                any = true;
                list.probes.push_back(probe_id{static_cast<int>(target), static_cast<int>(round),
                                               static_cast<uint16_t>(flow), group_kinds[i], ttl});
            }
    return any;
}

bool refuse(std::string& error, const char* why)
{
    error = why;
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> send_lines(uint32_t tag, const probe_list& list,
                                                   size_t line_limit)
{
    std::vector<probe_group> groups;
    for (const probe_id& probe : list.probes) {
        const size_t kind = kind_index(probe.kind);
        if (!probe_in_range(probe) || kind == group_kinds.size() ||
            (kind == udp_field && list.udp_port == 0))
            return std::nullopt;
        if (groups.empty() || !continues(groups.back(), probe, kind)) {
            groups.emplace_back();
            groups.back().target = probe.target;
            groups.back().round = probe.round;
            groups.back().flow = probe.flow;
        }
        probe_group& group = groups.back();
        group.bits[kind] |= uint32_t{1} << probe.ttl;
        group.last_kind = kind;
        group.last_ttl = probe.ttl;
    }
    std::string start = "send " + std::to_string(tag) + " ";
    for (const auto& [matching, name] : matching_names)
        if (matching == list.matching) start += name;
    if (list.udp_port != 0) start += " " + std::string(udp_word) + std::to_string(list.udp_port);
    std::vector<std::string> lines;
    std::string line;
    for (const probe_group& group : groups) {
        const std::string word = group_text(group);
        if (start.size() + 1 + word.size() + 1 > line_limit) return std::nullopt;
        if (!line.empty() && line.size() + 1 + word.size() + 1 > line_limit) {
            lines.push_back(line + "\n");
            line.clear();
        }
        if (line.empty()) line = start;
        line += " " + word;
    }
    if (!line.empty()) lines.push_back(line + "\n");
    return lines;
}

bool parse_send_line(std::string_view rest, uint32_t& tag, probe_list& list, std::string& error)
{
    list = probe_list{};
    if (!rest.empty() && rest.back() == ' ') return refuse(error, "send: a space at the end");
    uint64_t value = 0;
    if (!parse_plain(next_word(rest), 10, UINT32_MAX, value))
        return refuse(error, "send: the tag is no number (0..4294967295)");
    tag = static_cast<uint32_t>(value);
    const std::string_view matching = next_word(rest);
    bool known = false;
    for (const auto& [kind, name] : matching_names)
        if (matching == name) {
            list.matching = kind;
            known = true;
        }
    if (!known) return refuse(error, "send: the matching is none of one-shot, rounds, flows");
    if (rest.substr(0, udp_word.size()) == udp_word) {
        const std::string_view port = next_word(rest).substr(udp_word.size());
        if (!parse_plain(port, 10, UINT16_MAX, value) || value == 0)
            return refuse(error, "send: the UDP port is no number (1..65535)");
        list.udp_port = static_cast<uint16_t>(value);
    }
    if (rest.empty()) return refuse(error, "send: no probes");
    while (!rest.empty())
        if (!parse_group(next_word(rest), list.udp_port != 0, list))
            return refuse(error, "send: a group is no TARGET.ROUND.FLOW:TCP:ICMP of probes in range");
    return true;
}
