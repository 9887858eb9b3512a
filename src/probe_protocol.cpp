#include "probe_protocol.h"

#include <array>
#include <charconv>
#include <cstring>

#include "destination_check.h"
#include "line_words.h"
#include "tcp_port.h"

using line_words::next_word;
using line_words::parse_address_word;
using line_words::parse_number;

namespace {

constexpr std::array<std::pair<probe_kinds, const char*>, 3> kinds_names{{
    {probe_kinds::both, "both"},
    {probe_kinds::tcp, "tcp"},
    {probe_kinds::icmp, "icmp"},
}};

// "R KINDS", the round of a trace of several rounds and what it sends.
bool parse_probe_round(std::string_view rest, probe_request& request)
{
    if (!parse_number(next_word(rest), request.probe_round) || request.probe_round < 1)
        return false;
    const std::string_view kinds = next_word(rest);
    if (!rest.empty()) return false;
    for (const auto& [k, name] : kinds_names)
        if (kinds == name) {
            request.kinds = k;
            return true;
        }
    return false;
}

std::optional<probe_request> refuse(std::string& error, const char* why)
{
    error = why;
    return std::nullopt;
}

std::optional<probe_request> parse_trace(std::string_view rest, std::string& error)
{
    probe_request request;
    request.kind = probe_request_kind::trace;
    if (!parse_address_word(next_word(rest), request.destination))
        return refuse(error, "trace: the destination is no IP address");
    if (!parse_number(next_word(rest), request.first_hop) ||
        !parse_number(next_word(rest), request.last_hop) ||
        !parse_number(next_word(rest), request.round) ||
        (!rest.empty() && !parse_probe_round(rest, request)))
        return refuse(error, "trace: expected DESTINATION FIRST LAST ROUND [R KINDS]");
    if (request.first_hop < first_hop || request.last_hop > last_hop ||
        request.first_hop > request.last_hop)
        return refuse(error, "trace: hops outside 1..29");
    if (is_unsendable_destination(request.destination))
        return refuse(error, "trace: not a destination to send probes to");
    return request;
}

// "open ADDRESS [PORT]" and "add ADDRESS [PORT]": a destination and the
// port its TCP probes go to; `verb` names the request in the refusals.
std::optional<probe_request> parse_destination_port(std::string_view verb, probe_request_kind kind,
                                                    std::string_view rest, std::string& error)
{
    const auto refuse_as = [&](const char* why) {
        error = std::string(verb) + ": " + why;
        return std::optional<probe_request>();
    };
    probe_request request;
    request.kind = kind;
    const size_t space = rest.find(' ');
    if (!parse_address_word(rest.substr(0, space), request.destination))
        return refuse_as("the destination is no IP address");
    if (space != std::string_view::npos) {
        const std::optional<uint16_t> port = parse_tcp_port(rest.substr(space + 1));
        if (!port) return refuse_as("the port is no TCP port (1..65535)");
        request.port = *port;
    }
    if (is_unsendable_destination(request.destination))
        return refuse_as("not a destination to send probes to");
    return request;
}

// Hexadecimal hop bits, at most eight digits, only hops 1..29.
bool parse_hop_bits(std::string_view text, uint32_t& bits)
{
    if (text.empty() || text.size() > 8) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
    return error == std::errc() && end == text.data() + text.size() && (bits & ~hop_bits) == 0;
}

std::optional<probe_request> parse_round(std::string_view rest, std::string& error)
{
    probe_request request;
    request.kind = probe_request_kind::round;
    if (!parse_number(next_word(rest), request.round) ||
        !parse_number(next_word(rest), request.target) ||
        !parse_number(next_word(rest), request.probe_round) ||
        !parse_hop_bits(next_word(rest), request.tcp_hops) ||
        !parse_hop_bits(next_word(rest), request.icmp_hops) || !rest.empty())
        return refuse(error, "round: expected ROUND TARGET R TCP ICMP");
    if (request.target < 0 || request.target >= target_limit)
        return refuse(error, "round: no such target");
    if (request.probe_round < 1) return refuse(error, "round: rounds count from 1");
    return request;
}

// "F:T", a flow and its TTL.
bool parse_flow_probe(std::string_view word, flow_probe& probe)
{
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned flow = 0;
    if (!parse_number(word.substr(0, colon), flow) || flow < 1 || flow >= flow_count ||
        !parse_number(word.substr(colon + 1), probe.ttl) || probe.ttl < first_hop ||
        probe.ttl > last_hop)
        return false;
    probe.flow = static_cast<uint16_t>(flow);
    return true;
}

std::optional<probe_request> parse_flows(std::string_view rest, std::string& error)
{
    probe_request request;
    request.kind = probe_request_kind::flows;
    if (!parse_address_word(next_word(rest), request.destination))
        return refuse(error, "flows: the destination is no IP address");
    if (!parse_number(next_word(rest), request.round) || rest.empty())
        return refuse(error, "flows: expected DESTINATION ROUND FLOW:TTL...");
    while (!rest.empty()) {
        if (request.flows.size() == flow_batch_limit)
            return refuse(error, "flows: too many probes in one line");
        flow_probe probe{0, 0};
        if (!parse_flow_probe(next_word(rest), probe))
            return refuse(error, "flows: a probe is no FLOW:TTL of flows 1..255, TTLs 1..29");
        request.flows.push_back(probe);
    }
    if (is_unsendable_destination(request.destination))
        return refuse(error, "flows: not a destination to send probes to");
    return request;
}

std::string hex_bits(uint32_t bits)
{
    char text[9];
    const auto result = std::to_chars(text, text + sizeof text, bits, 16);
    return std::string(text, result.ptr);
}

}  // namespace

bool is_unsendable_destination(const ip_address& destination)
{
    return check_destination(destination, {}) != refusal::none;
}

std::optional<probe_request> parse_probe_request(std::string_view line, std::string& error)
{
    if (line.size() > request_line_limit) return refuse(error, "request too long");
    std::string_view rest = line;
    const std::string_view verb = next_word(rest);
    probe_request request;
    if (verb == "prepare" && rest.empty()) return request;
    if (verb == "may-send" && rest.empty()) {
        request.kind = probe_request_kind::may_send;
        return request;
    }
    if (verb == "open") return parse_destination_port(verb, probe_request_kind::open, rest, error);
    if (verb == "trace") return parse_trace(rest, error);
    // The words of the newer requests are separated by single spaces, with
    // none at the end.
    const bool newer = verb == "add" || verb == "round" || verb == "flows";
    if (newer && !rest.empty() && rest.back() == ' ') return refuse(error, "a space at the end");
    if (verb == "add") return parse_destination_port(verb, probe_request_kind::add, rest, error);
    if (verb == "round") return parse_round(rest, error);
    if (verb == "flows") return parse_flows(rest, error);
    return refuse(error, "unknown request");
}

std::string escape_line_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescape_line_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string request_line(const probe_request& request)
{
    switch (request.kind) {
    case probe_request_kind::prepare: return "prepare\n";
    case probe_request_kind::may_send: return "may-send\n";
    case probe_request_kind::open:
        return "open " + address_text(request.destination) +
               (request.port != default_destination_port ? " " + std::to_string(request.port)
                                                         : std::string()) +
               "\n";
    case probe_request_kind::add:
        return "add " + address_text(request.destination) +
               (request.port != default_destination_port ? " " + std::to_string(request.port)
                                                         : std::string()) +
               "\n";
    case probe_request_kind::round:
        return "round " + std::to_string(request.round) + " " + std::to_string(request.target) +
               " " + std::to_string(request.probe_round) + " " + hex_bits(request.tcp_hops) + " " +
               hex_bits(request.icmp_hops) + "\n";
    case probe_request_kind::flows:
        return flows_lines(request.destination, request.round, request.flows);
    case probe_request_kind::trace: break;
    }
    std::string line = "trace " + address_text(request.destination) + " " +
                       std::to_string(request.first_hop) + " " + std::to_string(request.last_hop) +
                       " " + std::to_string(request.round);
    if (request.probe_round > 0) {
        line += " " + std::to_string(request.probe_round) + " ";
        for (const auto& [k, name] : kinds_names)
            if (k == request.kinds) line += name;
    }
    return line + "\n";
}

std::string reply_word(probe_request_kind kind)
{
    switch (kind) {
    case probe_request_kind::prepare: return "prepared ";
    case probe_request_kind::open: return "opened ";
    case probe_request_kind::may_send: return "may-send ";
    case probe_request_kind::add: return "added ";
    case probe_request_kind::trace:
    case probe_request_kind::round:
    case probe_request_kind::flows: break;
    }
    return "sent";
}

// READY ADDRESS FIX; the fix is the rest of the line.
std::string prepared_line(const prepared_reply& reply)
{
    return std::string("prepared ") + (reply.ready ? "1 " : "0 ") +
           (reply.local_address.empty() ? "-" : reply.local_address) + " " +
           (reply.rights_fix.empty() ? "-" : escape_line_text(reply.rights_fix)) + "\n";
}

prepared_reply parse_prepared(std::string_view rest)
{
    prepared_reply reply;
    reply.ready = next_word(rest) == "1";
    reply.local_address = std::string(next_word(rest));
    if (reply.local_address == "-") reply.local_address.clear();
    reply.rights_fix = rest == "-" ? std::string() : unescape_line_text(rest);
    return reply;
}

// "1 SOURCE": opened, and the address the probes leave from.
std::string opened_line(bool opened, const std::string& source_address)
{
    return opened ? "opened 1 " + source_address + "\n" : "opened 0\n";
}

opened_reply parse_opened(std::string_view rest)
{
    opened_reply reply;
    const size_t space = rest.find(' ');
    reply.opened = rest.substr(0, space) == "1";
    if (space != std::string_view::npos) reply.source_address = std::string(rest.substr(space + 1));
    return reply;
}

std::string may_send_line(bool may_send) { return may_send ? "may-send 1\n" : "may-send 0\n"; }

bool parse_may_send(std::string_view rest) { return rest == "1"; }

std::string sent_line() { return "sent\n"; }

std::string added_line(int target)
{
    return target > 0 ? "added 1 " + std::to_string(target) + "\n" : "added 0\n";
}

int parse_added(std::string_view rest)
{
    int target = -1;
    if (next_word(rest) != "1" || !parse_number(rest, target) || target < 1 ||
        target >= target_limit)
        return -1;
    return target;
}

std::string flows_lines(const ip_address& destination, uint32_t round,
                        const std::vector<flow_probe>& probes)
{
    const std::string start = "flows " + address_text(destination) + " " + std::to_string(round);
    std::string lines;
    for (size_t i = 0; i < probes.size(); i += flow_batch_limit) {
        lines += start;
        for (size_t j = i; j < probes.size() && j < i + flow_batch_limit; ++j)
            lines += " " + std::to_string(probes[j].flow) + ":" + std::to_string(probes[j].ttl);
        lines += "\n";
    }
    return lines;
}

std::string log_line(std::string_view text) { return "log " + escape_line_text(text) + "\n"; }

std::string error_line(std::string_view text) { return "error " + escape_line_text(text) + "\n"; }

helper_line_kind classify_helper_line(std::string_view line, std::string& rest)
{
    const auto starts = [line](std::string_view word) { return line.substr(0, word.size()) == word; };
    if (starts("log ")) {
        rest = unescape_line_text(line.substr(4));
        return helper_line_kind::log;
    }
    if (starts("error ")) {
        rest = unescape_line_text(line.substr(6));
        return helper_line_kind::error;
    }
    if (starts("answer ")) {
        rest = std::string(line.substr(7));
        return helper_line_kind::answer;
    }
    rest = std::string(line);
    return helper_line_kind::reply;
}
