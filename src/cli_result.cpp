/*
 * Chooses the output for a trace by format and returns it as one string, while the CSV export can
 * also go to a file that the caller has already opened.
 */
#include "cli_result.h"

#include <cerrno>
#include <cstring>

#include "cli_output.h"
#include "csv_export.h"

std::string result_title(const trace_session& trace, bool repeating)
{
    std::string text = finished_title(trace);
    if (repeating) {
        const long rounds = trace.statistics().rounds_completed();
        text += ", " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
    }
    return text;
}

std::string result_text(const trace_session& trace, output_format format, bool repeating,
                        int probes_sent)
{
    switch (format) {
    case output_format::json: return json_text(trace, repeating, probes_sent);
    case output_format::csv: return csv_text_of(trace);
    case output_format::table: break;
    }
    std::string text;
    for (const std::string& line : report_lines(trace, result_title(trace, repeating), repeating))
        text += line + "\n";
    return text;
}

bool write_csv_file(FILE*& file, const trace_session& trace, const std::string& path)
{
    // No file means that no CSV was asked for, which counts as success. As the pointer is cleared
    // below, a second call also ends here.
    if (file == nullptr) return true;
    const std::string text = csv_text_of(trace);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed even after a short write, so the handle is not leaked. Buffered data may reach the
    // disk only now, so a full disk can first show here and the result counts as much as that of
    // fwrite.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (written && closed) return true;
    std::fprintf(stderr, "pathfinch-cli: could not write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}
