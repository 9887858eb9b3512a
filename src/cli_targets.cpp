#include "cli_targets.h"

#include "cli_output.h"

bool was_traced(const trace_session& trace)
{
    return !trace.destination().empty() && trace.refusal().empty();
}

std::string target_title(const trace_session& trace, bool repeating)
{
    std::string text = finished_title(trace);
    if (repeating) {
        const long rounds = trace.statistics().rounds_completed();
        text += ", " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
    }
    std::string shared;
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (trace.shared(hop)) shared += (shared.empty() ? "" : ", ") + std::to_string(hop);
    if (!shared.empty())
        text += (shared.find(',') == std::string::npos ? ", hop " : ", hops ") + shared +
                " shared with other targets";
    return text;
}

std::vector<std::string> targets_report_lines(const std::vector<const trace_session*>& traces,
                                              bool repeating)
{
    std::vector<std::string> lines;
    for (const trace_session* trace : traces) {
        if (!was_traced(*trace)) continue;
        if (!lines.empty()) lines.emplace_back();
        for (std::string& line : report_lines(*trace, target_title(*trace, repeating), repeating))
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> targets_live_lines(const std::vector<const trace_session*>& traces,
                                            const std::string& title, bool repeating)
{
    std::vector<std::string> lines{title};
    for (const trace_session* trace : traces) {
        if (!was_traced(*trace)) continue;
        lines.emplace_back();
        for (std::string& line : table_lines(*trace, trace->destination().utf8_string(), repeating))
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> target_errors(const std::vector<const trace_session*>& traces,
                                       const std::vector<std::string>& hosts)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < traces.size() && i < hosts.size(); ++i) {
        const trace_session& trace = *traces[i];
        if (!trace.refusal().empty())
            lines.push_back("pathfinch-cli: cannot trace " + trace.destination().utf8_string() +
                            ": " + trace.refusal().utf8_string());
        else if (trace.destination().empty())
            lines.push_back("pathfinch-cli: " + hosts[i] + " does not resolve");
    }
    return lines;
}

int targets_status(const std::vector<const trace_session*>& traces)
{
    int status = 0;
    for (const trace_session* trace : traces) {
        if (!was_traced(*trace)) return 2;
        if (!trace->reached()) status = 1;
    }
    return status;
}
