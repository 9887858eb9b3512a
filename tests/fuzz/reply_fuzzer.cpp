// Fuzz target for the reply matcher: the input is one captured frame,
// matched as each kind of link would capture it and in every state a trace
// can be in. Besides the sanitizers' checks
// it aborts when an accepted answer breaks what the engine relies on.
#include "reply.h"
#include "unreachable_text.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

const int64_t send_times[30] = {};
constexpr int64_t capture_time_us = 1797330881757466;

void require(bool holds)
{
    if (!holds) std::abort();
}

void check(const reply& answer, const match_context& context, const uint8_t* frame)
{
    require(answer.hop >= 1 && answer.hop <= 29);
    uint32_t source;
    std::memcpy(&source, frame + link_header_length(context.framing) + 12, 4);
    require(answer.address == ip_address::ipv4(source));
    require(answer.rtt_ms == capture_time_us / 1000.0);
    const bool tcp = answer.kind == reply_kind::tcp_time_exceeded ||
                     answer.kind == reply_kind::tcp_answer ||
                     answer.kind == reply_kind::tcp_unreachable;
    require(answer.tcp_reply == tcp && answer.icmp_reply == !tcp);
    require(answer.record_before_log == (answer.kind == reply_kind::tcp_answer));
    // The flags of the answer's own round: one burst's, or an open round's.
    round_probes flags;
    flags.destination_reached = context.destination_reached;
    flags.echo_reached = context.echo_reached;
    flags.tcp_unreachable_seen = context.tcp_unreachable_seen;
    flags.icmp_unreachable_seen = context.icmp_unreachable_seen;
    if (context.rounds != nullptr) {
        require(answer.round >= 1 && context.rounds[answer.round % round_window].round == answer.round);
        flags = context.rounds[answer.round % round_window];
    } else {
        require(answer.round == 1);
    }
    if (answer.kind == reply_kind::tcp_answer) require(!flags.destination_reached);
    if (answer.kind == reply_kind::echo_reply) require(!flags.echo_reached);
    if (answer.kind == reply_kind::tcp_unreachable) require(!flags.tcp_unreachable_seen);
    if (answer.kind == reply_kind::icmp_unreachable) require(!flags.icmp_unreachable_seen);
    // An unreachable comes from a router or from the destination; every
    // other kind from one of them only.
    const bool from_destination =
        answer.kind == reply_kind::tcp_answer || answer.kind == reply_kind::echo_reply;
    const bool unreachable = answer.kind == reply_kind::tcp_unreachable ||
                             answer.kind == reply_kind::icmp_unreachable;
    require(unreachable || (answer.address.ipv4_value() == context.destination) == from_destination);
    require(unreachable || answer.code == 0);
    require(answer.code >= 0 && answer.code <= 255);
    const wxString text = reply_log_text(answer);
    const wxString address = dotted_address(answer.address.ipv4_value());
    const wxString hop = wxString::Format("%d", answer.hop);
    switch (answer.kind) {
    case reply_kind::tcp_time_exceeded:
        require(text.StartsWith("TCP Reply TTL : " + hop + " , IP : " + address + " , Time : "));
        break;
    case reply_kind::icmp_time_exceeded:
        require(text.StartsWith("ICMP Reply TTL : " + hop + " , IP : " + address + " , Time : "));
        break;
    case reply_kind::tcp_answer:
        require(text == "TCP Reply TTL : " + hop + " with ack " + address);
        break;
    case reply_kind::echo_reply:
        require(text == "ICMP Reply TTL : " + hop + " , IP : " + address);
        break;
    case reply_kind::tcp_unreachable:
    case reply_kind::icmp_unreachable:
        require(text.StartsWith(wxString(tcp ? "TCP" : "ICMP") + " Reply TTL : " + hop +
                                " , IP : " + address + " , Time : "));
        require(text.EndsWith(" , " + wxString(unreachable_words(answer.code))));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const link_framing framings[] = {link_framing::ethernet, link_framing::raw_ip,
                                     link_framing::linux_cooked};
    for (int state = 0; state < 16 * 3; ++state) {
        match_context context;
        context.framing = framings[state / 16];
        context.local_address = inet_addr("192.0.2.2");
        context.destination = inet_addr("203.0.113.80");
        context.destination_reached = state & 1;
        context.echo_reached = state & 2;
        context.tcp_unreachable_seen = state & 4;
        context.icmp_unreachable_seen = state & 8;
        context.send_times = send_times;
        if (const auto answer = match_reply(context, data, size, capture_time_us))
            check(*answer, context, data);
    }
    // A trace of several rounds: rounds 2, 3, 40 and 65537 open (65537 sits
    // in round 1's ring slot and shares its echo sequence), some with first
    // answers taken.
    static round_probes rounds[round_window];
    for (round_probes& entry : rounds) entry = round_probes{};
    for (int round : {2, 3, 65537, 40}) {
        round_probes& entry = rounds[round % round_window];
        entry.round = round;
        entry.destination_reached = round == 3;
        entry.echo_reached = round == 40;
        entry.tcp_unreachable_seen = round == 2;
        entry.icmp_unreachable_seen = round == 65537;
    }
    match_context context;
    context.local_address = inet_addr("192.0.2.2");
    context.destination = inet_addr("203.0.113.80");
    context.rounds = rounds;
    if (const auto answer = match_reply(context, data, size, capture_time_us))
        check(*answer, context, data);
    return 0;
}
