// The probe helper's answer lines: one captured answer each, with the
// round, target, flow and arrival TTL where they are not the one-shot
// trace's, and what the router appended to its error.
#include <array>
#include <string>

#include "line_words.h"
#include "probe_protocol.h"

using line_words::next_word;
using line_words::parse_address_word;
using line_words::parse_number;

namespace {

// An unreachable carries its ICMP code after a colon: "tcp-unreach:3"; the
// destination's RST-ACK is "tcp:rst". A UDP probe's answers are the udp
// kinds: a router's, the refusal with its code, and the destination's
// datagram.
constexpr std::array<std::pair<reply_kind, const char*>, 9> kind_names{{
    {reply_kind::tcp_time_exceeded, "tcp-te"},
    {reply_kind::icmp_time_exceeded, "icmp-te"},
    {reply_kind::tcp_answer, "tcp"},
    {reply_kind::echo_reply, "echo"},
    {reply_kind::tcp_unreachable, "tcp-unreach"},
    {reply_kind::icmp_unreachable, "icmp-unreach"},
    {reply_kind::udp_time_exceeded, "udp-te"},
    {reply_kind::udp_unreachable, "udp-unreach"},
    {reply_kind::udp_answer, "udp"},
}};

bool is_unreachable(reply_kind kind)
{
    return kind == reply_kind::tcp_unreachable || kind == reply_kind::icmp_unreachable ||
           kind == reply_kind::udp_unreachable;
}

// The kind word of an answer line, with the unreachable's code.
bool parse_answer_kind(std::string_view word, reply& answer)
{
    const size_t colon = word.find(':');
    const std::string_view name = word.substr(0, colon);
    for (const auto& [k, known] : kind_names) {
        if (name != known) continue;
        answer.kind = k;
        if (k == reply_kind::tcp_answer && colon != std::string_view::npos) {
            answer.reset = word.substr(colon + 1) == "rst";
            return answer.reset;
        }
        if (!is_unreachable(k)) return colon == std::string_view::npos;
        return colon != std::string_view::npos &&
               parse_number(word.substr(colon + 1), answer.code) && answer.code >= 0 &&
               answer.code <= icmpv6_code_base + 255;
    }
    return false;
}

// [R [TARGET [FLOW [TTL]]]], TTL the one the answer arrived with: each
// written when it or a later one is not the one-target, one-shot value (a
// TTL of 0, unknown), so that such a trace's lines stay as short as they
// always were.
std::string extra_answer_fields(const reply& answer)
{
    std::string fields;
    if (answer.reply_ttl != 0) fields = " " + std::to_string(answer.reply_ttl);
    if (answer.flow != 0 || !fields.empty()) fields = " " + std::to_string(answer.flow) + fields;
    if (answer.target != 0 || !fields.empty()) fields = " " + std::to_string(answer.target) + fields;
    if (answer.round != 1 || !fields.empty()) fields = " " + std::to_string(answer.round) + fields;
    return fields;
}

// The optional fields of an answer line.
bool parse_extra_answer_fields(std::string_view line, reply& a)
{
    if (line.empty()) return true;
    if (!parse_number(next_word(line), a.round) || a.round < 1) return false;
    if (line.empty()) return true;
    if (!parse_number(next_word(line), a.target) || a.target < 0 || a.target >= target_limit)
        return false;
    if (line.empty()) return true;
    if (!parse_number(next_word(line), a.flow) || a.flow >= flow_count) return false;
    if (line.empty()) return true;
    return parse_number(next_word(line), a.reply_ttl) && a.reply_ttl >= 1 && a.reply_ttl <= 255 &&
           line.empty();
}

// What the router appended to its error, as the objects it sent in hex:
// " ext:<hex>" last on the line, only when there is any.
constexpr const char* extension_word = "ext:";

std::string extension_field(const reply& answer)
{
    const std::string hex = extension_objects_hex(answer.extensions);
    return hex.empty() ? hex : std::string(" ") + extension_word + hex;
}

// Takes the extension field off the end of `line` into the answer; false
// for one that is not whole hex.
bool parse_extension_field(std::string_view& line, reply& a)
{
    const size_t space = line.rfind(' ');
    const std::string_view last = space == std::string_view::npos ? line : line.substr(space + 1);
    if (last.substr(0, 4) != extension_word) return true;
    if (!parse_extension_objects_hex(last.substr(4), a.extensions)) return false;
    line = space == std::string_view::npos ? std::string_view() : line.substr(0, space);
    return true;
}

}  // namespace

std::string answer_line(const reply& answer, uint32_t round, int64_t capture_us, int64_t rtt_us)
{
    std::string kind = "?";
    for (const auto& [k, name] : kind_names)
        if (k == answer.kind) kind = name;
    if (is_unreachable(answer.kind)) kind += ":" + std::to_string(answer.code);
    if (answer.kind == reply_kind::tcp_answer && answer.reset) kind += ":rst";
    return "answer " + kind + " " + std::to_string(answer.hop) + " " +
           std::to_string(round) + " " + address_text(answer.address) + " " +
           std::to_string(capture_us) + " " + std::to_string(rtt_us) +
           extra_answer_fields(answer) +
           extension_field(answer) + "\n";
}

std::optional<helper_answer> parse_answer_line(std::string_view line)
{
    helper_answer parsed;
    reply& a = parsed.answer;
    int64_t rtt_us = 0;
    if (!parse_extension_field(line, a)) return std::nullopt;
    if (!parse_answer_kind(next_word(line), a) || !parse_number(next_word(line), a.hop) ||
        !parse_number(next_word(line), parsed.round) || !parse_address_word(next_word(line), a.address) ||
        !parse_number(next_word(line), parsed.capture_us) || !parse_number(next_word(line), rtt_us) ||
        !parse_extra_answer_fields(line, a) || a.hop < first_hop || a.hop > last_hop)
        return std::nullopt;
    a.tcp_reply = a.kind == reply_kind::tcp_time_exceeded || a.kind == reply_kind::tcp_answer ||
                  a.kind == reply_kind::tcp_unreachable;
    a.icmp_reply = !a.tcp_reply && !is_udp_kind(a.kind);
    a.record_before_log = a.kind == reply_kind::tcp_answer || a.kind == reply_kind::udp_answer;
    a.rtt_ms = static_cast<double>(rtt_us) / 1000.0;
    return parsed;
}

