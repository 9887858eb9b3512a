/*
 * Writes each command as the text of one JavaScript call. A single round and the history share the
 * same argument text, so both reach the page in one format.
 */
#include "latency_command.h"

#include <cmath>
#include <string>

#include "decimal_text.h"

namespace {

// latency_lost is itself negative, so it must be tested before the range check; latency_none (-2),
// NaN and infinity become null, and 0.41 goes through with three decimals.
std::string value_text(double ms)
{
    if (ms == latency_lost) return "-1";
    if (!std::isfinite(ms) || ms < 0) return "null";
    return fixed_decimals(ms, 3);
}

// [round, seconds, [v1,...,v29]] without the outer call.
std::string round_arguments(const latency_round_values& round)
{
    // A start time that is not finite is sent as 0, since its text would not be a JavaScript
    // number.
    std::string text = std::to_string(round.round) + ", " +
                       fixed_decimals(std::isfinite(round.seconds) ? round.seconds : 0, 3) + ", [";
    for (size_t i = 0; i < round.ms.size(); ++i) {
        if (i > 0) text += ',';
        text += value_text(round.ms[i]);
    }
    return text + "]";
}

}  // namespace

wxString latency_round_command(const latency_round_values& round)
{
    return wxString::FromUTF8("latency_round(" + round_arguments(round) + ");");
}

wxString latency_rounds_command(const std::vector<latency_round_values>& rounds)
{
    std::string text = "latency_rounds([";
    for (size_t i = 0; i < rounds.size(); ++i) {
        if (i > 0) text += ",";
        text += "[" + round_arguments(rounds[i]) + "]";
    }
    return wxString::FromUTF8(text + "]);");
}

wxString latency_highlight_command(const std::vector<int>& hops)
{
    std::string text = "latency_highlight([";
    bool first = true;
    for (int hop : hops) {
        // Skipped hops must leave no stray comma, hence the flag instead of an index: 0, 2, 30
        // gives [2], and an empty choice gives [].
        if (hop < first_hop || hop > last_hop) continue;
        if (!first) text += ", ";
        text += std::to_string(hop);
        first = false;
    }
    return wxString::FromUTF8(text + "]);");
}

wxString latency_reset_command() { return "latency_reset();"; }
