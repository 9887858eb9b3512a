// A saved trace played back: its reports applied, in their order, to a new
// session through the same steps as the engine's live reports, so that the
// session and what the listener hears are those of the run that was saved.
#pragma once

#include <functional>

#include "session_listener.h"
#include "trace_file.h"
#include "trace_session.h"

// Replaces `session` with the saved trace's (trace number `number`).
// `on_destination` hears the destination as the engine's does.
void replay_trace(const saved_trace& trace, trace_session& session, session_listener* listener,
                  unsigned number = 1,
                  std::function<void(const wxString&)> on_destination = nullptr);

// Keeps the reports the engine applied, for a trace file: each as its line
// of the file, made once as it comes. The reports themselves are not kept
// (a long repeating trace would hold every one twice, as a line and as a
// report), except the Log lines before the first trace began.
class trace_recorder {
public:
    // A new trace began: what it was asked for.
    void start(const std::string& host, uint16_t port, int family, int rounds, double interval,
               const wxString& public_address, int64_t started_us);
    void add(const trace_report& item);
    // What the trace was asked for (its reports are in file_text).
    const saved_trace& trace() const { return trace_; }
    size_t reports() const { return count_; }
    // The trace file's text, its reports' lines made once as they came.
    std::string file_text() const;
    // The reports so far would make a file larger than a reader takes.
    bool full() const { return full_; }

private:
    saved_trace trace_;
    std::string lines_;  // each report's line, ",\n" between them
    size_t count_ = 0;
    bool full_ = false;
    bool started_ = false;
};
