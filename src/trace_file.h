// The trace file (.pftrace): a JSON document that keeps what a trace's
// engine reported, in the order it applied it, with what the trace was
// asked for. Replaying its reports rebuilds the session as it was when the
// file was written. The reader takes nothing it has not checked: size,
// format and version, the type and range of every value, and reports in
// an order the engine could have applied them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "trace_report.h"

constexpr int trace_file_version = 1;
// About 10,000 rounds of a path of 10 hops; answers take some 300 bytes.
constexpr size_t trace_file_max_bytes = 64u * 1024u * 1024u;
constexpr size_t trace_file_max_reports = 100000;
constexpr size_t trace_file_max_text = 256u * 1024u;

struct saved_trace {
    std::string host;          // as the user gave it
    uint16_t port = 80;
    int family = 0;            // 0, 4 or 6
    int rounds = 1;            // 1 one burst, 0 until stopped, else N
    double interval = 1.0;     // seconds between rounds
    wxString public_address;   // lent to the local machine when private
    int64_t started_us = 0;    // when the trace started, microseconds since 1970 UTC
    std::vector<trace_report> reports;
};

// The file's text: UTF-8 JSON with a final line end, one report a line.
std::string trace_file_text(const saved_trace& trace);
// The same text in parts, for a writer that keeps its reports' lines as
// they come: the head (everything before the first report), each report's
// line, and the end. text = head + line 1 + ",\n" + line 2 ... + end.
std::string trace_file_head(const saved_trace& trace);
std::string trace_report_line(const trace_report& report);
extern const char* const trace_file_end;

// False with a one-line reason (no line end) when `bytes` is no trace file
// this program could have written; `trace` is only set on success.
bool read_trace_file(std::string_view bytes, saved_trace& trace, std::string& reason);
