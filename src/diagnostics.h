// Diagnostic texts of the whois and owner code (progress of a whois
// exchange, the owner found, socket failures). They are not log lines of
// the trace: the front end decides where they go by setting the sink once,
// before any lookup runs. Without a sink they are dropped.
#pragma once

#include <functional>
#include <string>

enum class diagnostic_stream {
    progress,  // what a console would show on standard output
    failure,   // what it would show on standard error
};

// Called from lookup threads, several at once: a sink must be thread-safe.
using diagnostic_sink = std::function<void(diagnostic_stream stream, const std::string& text)>;

void set_diagnostic_sink(diagnostic_sink sink);

// Texts are passed on as they are: pieces of lines, with the line breaks
// where the writer put them.
void diagnostic(diagnostic_stream stream, const std::string& text);
