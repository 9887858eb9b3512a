// Fuzz target for the probe helper's side of its pipe: any bytes as a
// request line, as an answer line, and through the log-text escaping. A
// request that parses names a destination the helper may send to, or a
// send line's probes, each in its ranges (targets, rounds, flows, TTLs 1..29;
// UDP probes only with a port);
// a request, an answer (its target and flow too) or a prepared reply that
// parses comes back the same when written again (a send line as one line,
// no longer); escaped text comes back unchanged and holds no line break.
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
        if (request->kind == probe_request_kind::open || request->kind == probe_request_kind::add)
            check(!is_unsendable_destination(request->destination));
        if (request->kind == probe_request_kind::send) {
            // Every probe in its ranges; a group of ten bytes or more holds
            // 58 probes at most.
            check(!request->list.probes.empty() &&
                  request->list.probes.size() <= 58 * (bytes.size() / 10 + 1));
            for (const probe_id& probe : request->list.probes)
                check(probe_in_range(probe) &&
                      (probe.kind != probe_kind::udp || request->list.udp_port != 0));
        }
        // Written again, it reads back the same, in one line; a send line
        // at most as long (its groups joined where they may be).
        const std::string line = request_line(*request);
        check(!line.empty() && line.find('\n') == line.size() - 1 &&
              (request->kind != probe_request_kind::send || line.size() - 1 <= bytes.size()));
        std::string again_error;
        const auto again = parse_probe_request(std::string_view(line).substr(0, line.size() - 1),
                                               again_error);
        check(again && again->kind == request->kind && again->destination == request->destination &&
              again->port == request->port && again->round == request->round &&
              again->list.matching == request->list.matching &&
              again->list.udp_port == request->list.udp_port &&
              again->list.probes == request->list.probes);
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
              again->answer.code == answer->answer.code &&
              again->answer.tcp_reply == answer->answer.tcp_reply &&
              again->answer.icmp_reply == answer->answer.icmp_reply &&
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
