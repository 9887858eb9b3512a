// Fuzz target for the probe helper's side of its pipe: any bytes as a
// request line, as an answer line, and through the log-text escaping. A
// request that parses names a destination the helper may send to and hops
// in 1..29 (a round's hop bits and a batch of flows too, flows in 1..255,
// at most flow_batch_limit of them); a request, an answer (its target and
// flow too) or a prepared reply that parses comes back the same when
// written again; escaped text comes back unchanged and holds no line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "probe_protocol.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto request = parse_probe_request(bytes, error)) {
        check(bytes.size() <= request_line_limit);
        if (request->kind == probe_request_kind::open || request->kind == probe_request_kind::trace)
            check(!is_unsendable_destination(request->destination));
        if (request->kind == probe_request_kind::trace)
            check(request->first_hop >= first_hop && request->last_hop <= last_hop &&
                  request->first_hop <= request->last_hop);
        if (request->kind == probe_request_kind::round)
            check(request->target >= 0 && request->target < target_limit &&
                  (request->tcp_hops & ~hop_bits) == 0 && (request->icmp_hops & ~hop_bits) == 0);
        if (request->kind == probe_request_kind::flows) {
            // Of either family: a discovery runs over IPv6 too.
            check(!request->flows.empty() && request->flows.size() <= flow_batch_limit &&
                  !is_unsendable_destination(request->destination));
            for (const flow_probe& probe : request->flows)
                check(probe.flow >= 1 && probe.flow < flow_count && probe.ttl >= first_hop &&
                      probe.ttl <= last_hop);
        }
        // Written again, it reads back the same.
        const std::string line = request_line(*request);
        std::string again_error;
        const auto again = parse_probe_request(std::string_view(line).substr(0, line.size() - 1),
                                               again_error);
        check(again && again->kind == request->kind && again->destination == request->destination &&
              again->port == request->port && again->first_hop == request->first_hop &&
              again->last_hop == request->last_hop && again->round == request->round &&
              again->probe_round == request->probe_round &&
              (request->probe_round == 0 || again->kinds == request->kinds) &&
              again->target == request->target && again->tcp_hops == request->tcp_hops &&
              again->icmp_hops == request->icmp_hops && again->flows == request->flows);
    } else {
        check(!error.empty());
    }

    if (const auto answer = parse_answer_line(bytes)) {
        const std::string line = answer_line(answer->answer, answer->round, answer->capture_us, 0);
        const auto again = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
        check(again && again->answer.kind == answer->answer.kind &&
              again->answer.hop == answer->answer.hop &&
              again->answer.address == answer->answer.address &&
              again->round == answer->round && again->capture_us == answer->capture_us &&
              again->answer.round == answer->answer.round &&
              again->answer.target == answer->answer.target &&
              again->answer.flow == answer->answer.flow &&
              again->answer.extensions.interfaces == answer->answer.extensions.interfaces &&
              again->answer.extensions.mpls == answer->answer.extensions.mpls);
        check(answer->answer.target >= 0 && answer->answer.target < target_limit &&
              answer->answer.flow < flow_count);
    }

    // A prepared reply, written again, reads back the same ("-" stands for
    // no fix, so a fix of that text is none).
    const prepared_reply prepared = parse_prepared(bytes);
    if (prepared.rights_fix != "-") {
        const std::string line = prepared_line(prepared);
        const prepared_reply again = parse_prepared(std::string_view(line).substr(9, line.size() - 10));
        check(again.ready == prepared.ready && again.local_address == prepared.local_address &&
              again.rights_fix == prepared.rights_fix);
    }

    const std::string escaped = escape_line_text(bytes);
    check(escaped.find('\n') == std::string::npos && escaped.find('\r') == std::string::npos);
    check(unescape_line_text(escaped) == bytes);
    return 0;
}
