#include "probe_protocol.h"

#include <array>
#include <charconv>
#include <cstring>

#include "destination_check.h"
#include "line_words.h"
#include "probe_send_line.h"
#include "tcp_port.h"

using line_words::next_word;
using line_words::parse_address_word;
using line_words::parse_number;

namespace {

// Lets a parser set the reason and return the empty result in one statement.
std::optional<probe_request> refuse(std::string& error, const char* why)
{
    error = why;
    return std::nullopt;
}

// "open ADDRESS [PORT]" and "add ADDRESS [PORT]": a destination and the
// port its TCP probes go to; `verb` names the request in the refusals.
std::optional<probe_request> parse_destination_port(std::string_view verb, probe_request_kind kind,
                                                    std::string_view rest, std::string& error)
{
    // Like refuse, but puts the verb in front, since open and add share this parser.
    const auto refuse_as = [&](const char* why) {
        error = std::string(verb) + ": " + why;
        return std::optional<probe_request>();
    };
    probe_request request;
    request.kind = kind;
    const size_t space = rest.find(' ');
    if (!parse_address_word(rest.substr(0, space), request.destination))
        return refuse_as("the destination is no IP address");
    // What follows the first space is handed over whole as the port, so further words are not
    // split off and dropped. Without a port the request keeps its initial one; request_line omits
    // default_destination_port, so the two must be equal.
    if (space != std::string_view::npos) {
        const std::optional<uint16_t> port = parse_tcp_port(rest.substr(space + 1));
        if (!port) return refuse_as("the port is no TCP port (1..65535)");
        request.port = *port;
    }
    if (is_unsendable_destination(request.destination))
        return refuse_as("not a destination to send probes to");
    return request;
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
    // The words of the newer requests are separated by single spaces, with
    // none at the end.
    if (verb == "add") {
        if (!rest.empty() && rest.back() == ' ') return refuse(error, "a space at the end");
        return parse_destination_port(verb, probe_request_kind::add, rest, error);
    }
    if (verb == "send") {
        request.kind = probe_request_kind::send;
        if (!parse_send_line(rest, request.round, request.list, error)) return std::nullopt;
        return request;
    }
    return refuse(error, "unknown request");
}

// A raw newline would end the message early and make its remainder look like another line. The
// backslash is doubled so that a literal backslash followed by n survives the way back.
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
        // A lone backslash at the end is kept. Otherwise the character after it is consumed too,
        // so a doubled backslash yields one and cannot start a new escape.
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
    case probe_request_kind::send: break;
    }
    std::string lines;
    if (const auto sent = send_lines(request.round, request.list, request_line_limit))
        for (const std::string& line : *sent) lines += line;
    return lines;
}

std::string reply_word(probe_request_kind kind)
{
    switch (kind) {
    case probe_request_kind::prepare: return "prepared ";
    case probe_request_kind::open: return "opened ";
    case probe_request_kind::may_send: return "may-send ";
    case probe_request_kind::add: return "added ";
    case probe_request_kind::send: break;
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

// Undoes prepared_line, where "-" stands for an empty field. The fix may contain spaces, so it is
// whatever remains after two words, and it is unescaped here.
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

// "0" has no space after it, so a failed open leaves source_address empty.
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

// Added targets are numbered from 1, since 0 is the opened destination; that leaves 0 free to mean
// the target was refused.
std::string added_line(int target)
{
    return target > 0 ? "added 1 " + std::to_string(target) + "\n" : "added 0\n";
}

// Gives the target's number, or -1 for a refusal and for a malformed reply alike: "1 3" gives 3,
// "0" and "1" give -1.
int parse_added(std::string_view rest)
{
    int target = -1;
    if (next_word(rest) != "1" || !parse_number(rest, target) || target < 1 ||
        target >= target_limit)
        return -1;
    return target;
}

std::string log_line(std::string_view text) { return "log " + escape_line_text(text) + "\n"; }

std::string error_line(std::string_view text) { return "error " + escape_line_text(text) + "\n"; }

// Expects the line without its newline, as parse_may_send and others compare the rest exactly.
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
    // A reply is passed on whole, with its first word and still escaped; parse_prepared unescapes
    // its own field, and doing it here as well would decode backslashes twice.
    rest = std::string(line);
    return helper_line_kind::reply;
}
