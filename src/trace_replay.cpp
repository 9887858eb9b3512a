#include "trace_replay.h"

#include "report_apply.h"

void replay_trace(const saved_trace& trace, trace_session& session, session_listener* listener,
                  unsigned number, std::function<void(const wxString&)> on_destination)
{
    session = trace_session(number, trace.public_address);
    session.set_port(trace.port);
    trace_report current;
    report_hooks hooks;
    // What the databases said when the trace ran, not what they say now.
    hooks.locate = [&current](const wxString&) { return current.found; };
    hooks.as_of = [&current](const wxString&) { return current.as; };
    hooks.interval = trace.interval;
    hooks.on_destination = std::move(on_destination);
    for (const trace_report& item : trace.reports) {
        // The hooks read `current` by reference, so it must hold this report before apply_report
        // runs.
        current = item;
        current.trace = number;
        current.record.trace = number;
        apply_report(session, listener, current, hooks);
    }
}

void trace_recorder::start(const std::string& host, uint16_t port, int family, int rounds,
                           double interval, const wxString& public_address, int64_t started_us)
{
    std::vector<trace_report> kept;
    // Log lines before the first trace began (the engine's start) stay.
    for (const trace_report& item : trace_.reports)
        if (item.kind == trace_report::what::log && !started_) kept.push_back(item);
    trace_ = saved_trace{host, port, family, rounds, interval, public_address, started_us, {}};
    lines_.clear();
    count_ = 0;
    full_ = false;
    started_ = true;
    for (const trace_report& item : kept) add(item);
}

void trace_recorder::add(const trace_report& item)
{
    if (full_) return;
    // A trace file holds no UDP answers: the trace it keeps is the TCP and
    // echo probes' alone.
    if (item.kind == trace_report::what::answer && item.record.udp_reply) return;
    std::string line = trace_report_line(item);
    // Room for the head, whose texts are bounded too.
    constexpr size_t room = trace_file_max_bytes - 2 * trace_file_max_text;
    if (count_ >= trace_file_max_reports || lines_.size() + line.size() + 2 > room) {
        full_ = true;
        return;
    }
    if (count_ > 0) lines_ += ",\n";
    lines_ += line;
    ++count_;
    // Only what start() keeps of the time before the first trace.
    if (!started_) trace_.reports.push_back(item);
}

std::string trace_recorder::file_text() const
{
    return trace_file_head(trace_) + lines_ + trace_file_end;
}
