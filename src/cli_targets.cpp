/*
 * Handles the targets of one run as a list of sessions: collects them, prints them together, words
 * the errors and works out the exit status. was_traced sorts the list for nearly all of this: a
 * session that fails it is left out of the output, and target_errors explains it instead. A
 * refused session whose address another session traces counts as a duplicate, which gets its own
 * message and does not affect the status.
 */
#include "cli_targets.h"

#include <arpa/inet.h>

#include <cstdio>

#include "cli_output.h"

// The host comes first and the others keep their order, because target_errors matches names to
// sessions by index.
std::vector<std::string> all_hosts(const cli_options& options)
{
    std::vector<std::string> all{options.host};
    all.insert(all.end(), options.more_hosts.begin(), options.more_hosts.end());
    return all;
}

// The pointers own nothing and are good only while the engine keeps its sessions.
std::vector<const trace_session*> target_sessions(const pathfinch& engine)
{
    std::vector<const trace_session*> all;
    for (int t = 0; t < engine.target_count(); ++t) all.push_back(&engine.session(t));
    return all;
}

bool any_traced(const std::vector<const trace_session*>& traces)
{
    for (const trace_session* t : traces)
        if (was_traced(*t)) return true;
    return false;
}

bursts bursts_of(const std::vector<const trace_session*>& traces)
{
    bursts b;
    for (const trace_session* t : traces) {
        if (!was_traced(*t)) continue;
        b.any = true;
        // Only traced targets count: with one refused and two ended, all_ended is not spoiled by
        // the refused one. When none was traced, both flags keep their initial values, so read
        // `any` first.
        b.all_ended = b.all_ended && t->end_hop() > 0;
        b.all_complete = b.all_complete && t->complete();
    }
    return b;
}

void print_targets(const std::vector<const trace_session*>& traces, bool json, bool repeating,
                   live_block* live, bool multipath)
{
    // JSON takes precedence: a live block passed along with it is not finished here.
    if (json) {
        std::vector<const trace_session*> traced;
        for (const trace_session* t : traces)
            if (was_traced(*t)) traced.push_back(t);
        write_json_traces(stdout, traced, repeating, multipath);
    } else if (live != nullptr) {
        live->finish(targets_report_lines(traces, repeating));
    } else {
        for (const std::string& line : targets_report_lines(traces, repeating))
            std::fprintf(stdout, "%s\n", line.c_str());
    }
    // Standard output is buffered in full when it goes to a pipe or file; flushing hands the
    // result over at once.
    std::fflush(stdout);
}

bool was_traced(const trace_session& trace)
{
    // Both tests are needed, as a refused target can still have an address.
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
    // A comma in the list means several hops: "5" gives ", hop 5 shared with other targets", "2,
    // 3" gives ", hops 2, 3 shared with other targets".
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
        // The empty line goes between reports, so none precedes the first.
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
        // Unlike in the final report, the title is already above, so every table gets an empty
        // line before it.
        lines.emplace_back();
        for (std::string& line : table_lines(*trace, trace->destination().utf8_string(), repeating))
            lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// An address written out always resolves: one that did not is of the other
// family than the one -4 or -6 asked for.
std::string other_family_words(const std::string& host)
{
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, host.c_str(), bytes) == 1)
        return " is an IPv6 address, and -4 traces IPv4 only";
    if (inet_pton(AF_INET, host.c_str(), bytes) == 1)
        return " is an IPv4 address, and -6 traces IPv6 only";
    return " does not resolve";
}

}  // namespace

std::vector<std::string> target_errors(const std::vector<const trace_session*>& traces,
                                       const std::vector<std::string>& hosts)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < traces.size() && i < hosts.size(); ++i) {
        const trace_session& trace = *traces[i];
        const std::string address = trace.destination().utf8_string();
        // Must be tested before the refusal: a duplicate is a refused session too and would
        // otherwise be reported as one that cannot be traced.
        if (duplicate_target(traces, trace))
            lines.push_back("pathfinch-cli: " + hosts[i] +
                            (hosts[i] != address ? " (" + address + ")" : std::string()) +
                            " is traced already as another target");
        else if (!trace.refusal().empty())
            lines.push_back("pathfinch-cli: cannot trace " + trace.destination().utf8_string() +
                            ": " + trace.refusal().utf8_string());
        else if (trace.destination().empty())
            lines.push_back("pathfinch-cli: " + hosts[i] + other_family_words(hosts[i]));
    }
    return lines;
}

bool duplicate_target(const std::vector<const trace_session*>& traces, const trace_session& trace)
{
    // Of two sessions with the same address only the refused one is the duplicate, and only if the
    // other was traced. If both were refused, neither is, and each reports its own refusal.
    if (trace.refusal().empty()) return false;
    for (const trace_session* other : traces)
        if (other != &trace && was_traced(*other) && other->destination() == trace.destination())
            return true;
    return false;
}

// 0 when every target was reached, 1 when one was not, 2 when one could not be traced. The 2
// returns at once and so wins over an earlier 1; a duplicate is skipped because the session it
// repeats already decides.
int targets_status(const std::vector<const trace_session*>& traces)
{
    int status = 0;
    for (const trace_session* trace : traces) {
        if (duplicate_target(traces, *trace)) continue;
        if (!was_traced(*trace)) return 2;
        if (!trace->reached()) status = 1;
    }
    return status;
}
