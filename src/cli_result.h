// What pathfinch-cli prints on standard output once a trace has ended, in
// each format: the same for a live run and for a saved trace opened again.
#pragma once

#include <cstdio>
#include <string>

#include "cli_options.h"
#include "trace_session.h"

// The table's title: finished_title, with the rounds of a trace of several.
std::string result_title(const trace_session& trace, bool repeating);

// The whole output: the table and findings (lines ended by line feeds), the
// JSON document or the CSV export.
// probes_sent: of a multipath discovery, -1 otherwise (json_text).
std::string result_text(const trace_session& trace, output_format format, bool repeating,
                        int probes_sent = -1);

// --csv FILE: writes the trace's CSV export to `file` (opened before the
// trace) and closes it; false, with one line on standard error naming
// `path`, when that failed.
bool write_csv_file(FILE*& file, const trace_session& trace, const std::string& path);
