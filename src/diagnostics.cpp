/*
 * Passes each text to one process-wide sink, which a mutex guards while it is replaced or copied.
 */
#include "diagnostics.h"

#include <mutex>

namespace {

std::mutex sink_lock;
diagnostic_sink current_sink;

}  // namespace

void set_diagnostic_sink(diagnostic_sink sink)
{
    std::lock_guard<std::mutex> lock(sink_lock);
    current_sink = std::move(sink);
}

void diagnostic(diagnostic_stream stream, const std::string& text)
{
    // The copy is called after the lock is released, so a slow sink blocks no other thread here
    // and may itself call diagnostic.
    diagnostic_sink sink;
    {
        std::lock_guard<std::mutex> lock(sink_lock);
        sink = current_sink;
    }
    if (sink) sink(stream, text);
}
