// pathfinch-cli's alerts: the rules looked at as each round closes, a line
// on standard error for each that starts to hold, and --alert-exec's command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alert_command.h"
#include "alert_rules.h"

class cli_alerts {
public:
    cli_alerts(std::vector<alert_rule> rules, const std::string& command, std::string target);
    // The lines to print on standard error after `round` closed.
    std::vector<std::string> round_closed(const trace_session& trace, int round);
    // Reaps the commands that ended, kills those past their time.
    void poll();

private:
    double now_s() const;

    alert_watch watch_;
    std::string target_;
    std::unique_ptr<alert_command> command_;
};
