// pathfinch-cli's trace files: --open prints a saved trace as the run
// printed it when it ended, without privileges and without sending
// anything; --save keeps the running trace in one.
#pragma once

#include <functional>
#include <string>

#include "cli_options.h"
#include "trace_replay.h"

// The exit status: as the saved run's (0 reached, 1 not), or 2 with one
// line on standard error when the file cannot be read or is no trace file.
int print_saved_trace(const cli_options& options);

// --save: the whole trace so far replaces the file (atomically) after every
// closed round and at the end. A failure is told once for each reason.
class trace_file_keeper {
public:
    explicit trace_file_keeper(std::string path) : path_(std::move(path)) {}

    bool active() const { return !path_.empty(); }
    trace_recorder& recorder() { return recorder_; }
    // False when the file could not be written; `tell` gets the reason.
    bool save(const std::function<void(const std::string&)>& tell);

private:
    std::string path_;
    trace_recorder recorder_;
    bool full_told_ = false;
    std::string error_told_;
};
