// Fuzz target for the reply matcher: the input is one captured frame,
// matched as each kind of link would capture it and in every state a trace
// can be in. Besides the sanitizers' checks
// it aborts when an accepted answer breaks what the engine relies on.
#include "reply.h"
#include "reply_oracles.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

const int64_t send_times[30] = {};
constexpr int64_t capture_time_us = 1797330881757466;

using namespace reply_oracles;

void check(const reply& answer, const match_context& context, const uint8_t* frame)
{
    uint32_t source;
    std::memcpy(&source, frame + link_header_length(context.framing) + 12, 4);
    require(answer.address == ip_address::ipv4(source));
    check_fields(answer, answer.address.ipv4_value() == context.destination, capture_time_us);
    require(answer.code >= 0 && answer.code <= 255);
    check_next_hop_mtu(answer, icmp_fragmentation_needed_code);
    check_flags(answer, context);
    check_text(answer);
    check_extensions(answer);
}

// Discovery's flows: an answer names a flow in range, and one of flow 0 is
// the answer a trace without flows takes, with the same hop and kind.
void check_flows(const uint8_t* data, size_t size)
{
    match_context plain;
    plain.local_address = inet_addr("192.0.2.2");
    plain.destination = inet_addr("203.0.113.80");
    plain.send_times = send_times;
    match_context flows = plain;
    flows.flows = true;
    reply_oracles::check_destination_named(flows, data, size, capture_time_us);
    const auto answer = match_reply(flows, data, size, capture_time_us);
    if (const auto without = match_reply(plain, data, size, capture_time_us))
        require(without->flow == 0);
    if (!answer) return;
    check(*answer, flows, data);
    require(answer->flow < flow_count);
    if (answer->flow != 0) return;
    const auto same = match_reply(plain, data, size, capture_time_us);
    require(same && same->hop == answer->hop && same->kind == answer->kind);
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
        if (state % 16 == 0) reply_oracles::check_sent(context, data, size);
        reply_oracles::check_destination_named(context, data, size, capture_time_us);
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
    reply_oracles::check_sent(context, data, size);
    reply_oracles::check_destination_named(context, data, size, capture_time_us);
    check_flows(data, size);
    check_extension_parser(data, size);
    for (const link_framing framing : framings) {
        const size_t source_at = link_header_length(framing) + 12;
        if (size < source_at + 4) continue;
        uint32_t source;
        std::memcpy(&source, data + source_at, 4);
        context.framing = framing;
        check_udp(context, ip_address::ipv4(source), data, size);
    }
    return 0;
}
