/*
 * Turns each closed round into the lines to print for the rules that fired, and runs the command,
 * when one was given, once for each of them.
 */
#include "cli_alerts.h"

#include <chrono>

// watch_ is declared before target_, so it gets its copy before the string is moved away.
cli_alerts::cli_alerts(std::vector<alert_rule> rules, const std::string& command,
                       std::string target)
    : watch_(std::move(rules), target), target_(std::move(target))
{
    if (!command.empty()) command_ = std::make_unique<alert_command>(command);
}

double cli_alerts::now_s() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> cli_alerts::round_closed(const trace_session& trace, int round)
{
    std::vector<std::string> lines;
    for (const alert& a : watch_.round_closed(trace, round, now_s())) {
        lines.push_back("pathfinch-cli: alert: " + a.text);
        std::string error;
        if (command_ && !command_->run(a.text, target_, a.hop, now_s(), error))
            lines.push_back("pathfinch-cli: " + error);
    }
    return lines;
}

void cli_alerts::poll()
{
    if (command_) command_->poll(now_s());
}
