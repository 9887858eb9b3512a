/*
 * Prints a saved trace by replaying it into a fresh trace_session and formatting that as a live
 * result, and keeps a running trace's file up to date. During replay a listener holds back log
 * lines until it is known whether the trace failed.
 */
#include "cli_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "atomic_file.h"
#include "cli_output.h"
#include "cli_result.h"
#include "cli_terminal.h"
#include "csv_export.h"
#include "trace_replay.h"

namespace {

// Log lines held as the live run held them: shown with --verbose, else
// only for a trace that could not run.
class held_log : public session_listener {
public:
    explicit held_log(bool verbose) : verbose_(verbose) {}

    void on_log_line(const wxString& text) override
    {
        // The prefix keeps the line from being empty, so back() is valid even for an empty text.
        std::string line = "log: " + text.utf8_string();
        if (line.back() == '\n') line.pop_back();
        if (verbose_) {
            print_error_line(line);
            return;
        }
        lines_.push_back(line);
        // Only the newest 500 lines stay: the 501st pushes out the first.
        if (lines_.size() > 500) lines_.pop_front();
    }
    void on_hop_changed(const trace_session&, const hop_update&) override {}
    void on_trace_ended(const trace_session&, trace_end how) override
    {
        if (how == trace_end::could_not_run) could_not_run = true;
    }

    void show()
    {
        for (const std::string& line : lines_) print_error_line(line);
        lines_.clear();
    }

    bool could_not_run = false;

private:
    bool verbose_;
    std::deque<std::string> lines_;
};

int fail(const std::string& path, const std::string& reason)
{
    print_error_line("pathfinch-cli: " + path + ": " + reason);
    return 2;
}

// False on a failed open, a short write or a failed close; the close counts because buffered data
// may only reach the disk then. The file is closed even after a short write.
bool write_csv(const std::string& path, const trace_session& trace)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    const std::string text = csv_text_of(trace);
    const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (written && closed) return true;
    std::fprintf(stderr, "pathfinch-cli: could not write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
}

}  // namespace

int print_saved_trace(const cli_options& options)
{
    std::string bytes, error;
    if (!read_file_limited(options.open_path, trace_file_max_bytes, bytes, error)) {
        print_error_line("pathfinch-cli: " + error);
        return 2;
    }
    saved_trace saved;
    if (!read_trace_file(bytes, saved, error)) return fail(options.open_path, error);
    held_log log(options.verbose);
    trace_session trace;
    replay_trace(saved, trace, &log);
    // The held lines must be shown before the reason is printed, so that the reason comes last;
    // with --verbose nothing was held and show() prints nothing.
    const bool failed = !trace.refusal().empty() || trace.destination().empty() || log.could_not_run;
    if (failed) log.show();
    if (!trace.refusal().empty()) {
        print_error_line("pathfinch-cli: cannot trace " + trace.destination().utf8_string() + ": " +
                         trace.refusal().utf8_string());
        return 2;
    }
    if (trace.destination().empty()) {
        print_error_line("pathfinch-cli: " + saved.host + " does not resolve");
        return 2;
    }
    if (log.could_not_run) {
        std::fprintf(stderr, "pathfinch-cli: the trace could not run (see the log)\n");
        return 2;
    }
    // Any round count but 1, so 0 as well, asks for the output of a run with rounds.
    const std::string text = result_text(trace, options.format, saved.rounds != 1);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!options.csv_path.empty() && !write_csv(options.csv_path, trace)) return 2;
    return trace.reached() ? 0 : 1;
}

bool trace_file_keeper::save(const std::function<void(const std::string&)>& tell)
{
    if (!active()) return true;
    // A full recorder counts as success: the file keeps its last saved state and the caller is
    // told once.
    if (recorder_.full()) {
        if (!full_told_)
            tell("pathfinch-cli: " + path_ +
                 " keeps the trace as it was before it grew too long for a trace file");
        full_told_ = true;
        return true;
    }
    std::string error;
    if (write_file_atomically(path_, recorder_.file_text(), error)) return true;
    // The reason is compared with the last one told, so a failure repeated after every round
    // prints one line.
    if (error != error_told_) tell("pathfinch-cli: " + error);
    error_told_ = error;
    return false;
}
