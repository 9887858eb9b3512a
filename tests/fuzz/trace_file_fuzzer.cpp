// Fuzz target for the trace file reader. Whatever the bytes, the reader
// accepts them or gives a one-line reason; an accepted file replays
// without fault, and written back it reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "branch_report.h"
#include "csv_export.h"
#include "fuzz_fields.h"
#include "trace_file.h"
#include "trace_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    saved_trace trace;
    std::string reason;
    if (!read_trace_file(bytes, trace, reason)) {
        fuzz::require(!reason.empty() && reason.find('\n') == std::string::npos);
        return 0;
    }
    trace_session session;
    replay_trace(trace, session, nullptr);
    fuzz::require(session.deepest_answered() < hop_capacity);
    (void)csv_text(session.hops(), hop_capacity);
    (void)branch_csv(session.branches());
    for (int hop = first_hop; hop <= last_hop; ++hop) (void)branch_details_text(session.branches(), hop);

    const std::string text = trace_file_text(trace);
    saved_trace again;
    fuzz::require(read_trace_file(text, again, reason));
    fuzz::require(trace_file_text(again) == text);
    return 0;
}
