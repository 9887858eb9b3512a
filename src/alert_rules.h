// Alerts while a trace repeats: the rules a user gives (loss>N, loss>N@hop,
// loss>N@router, rtt>N, route-change, unreachable), whether each holds once a round has
// closed, and when a rule that starts to hold is worth telling (not again
// within a minute for the same rule and target). Pure: the front ends run
// commands and show notifications.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "trace_session.h"

enum class alert_kind { loss, rtt, route_change, unreachable };

struct alert_rule {
    alert_kind kind = alert_kind::loss;
    double limit = 0;  // percent for loss, milliseconds for rtt
    int hop = 0;       // loss at this hop; 0: at the destination
    // Loss of the flows through this branch router of a watched multipath
    // trace, to the destination; empty: none.
    std::string router;
    std::string text;  // as the user wrote it
};

// Rounds that loss and rtt look back over.
constexpr int alert_rounds = 10;
// A rule that starts to hold again this soon after it was told is not told.
constexpr double alert_quiet_seconds = 60;

// False with a one-line message naming the rule's forms.
bool parse_alert_rule(const std::string& text, alert_rule& rule, std::string& message);

// Whether the rule holds after `round` closed, where, and in words.
struct alert_state {
    bool holds = false;
    int hop = 0;       // where it holds; 0 when at no one hop
    std::string text;  // "loss 50% at hop 3 (10.0.3.1) over the last 10 rounds, above 20%"
};
alert_state evaluate_alert(const alert_rule& rule, const trace_session& trace, int round);

struct alert {
    size_t rule = 0;  // index into the rules
    int hop = 0;
    std::string text;
};

// Tells a rule once as it starts to hold: after a round where it did not
// (or the trace's start), and not within a minute of the last time it was
// told for the same target.
class alert_watch {
public:
    alert_watch(std::vector<alert_rule> rules, std::string target);
    // After `round` closed, `now_s` seconds on a steady clock.
    std::vector<alert> round_closed(const trace_session& trace, int round, double now_s);
    const std::vector<alert_rule>& rules() const { return rules_; }
    // Another target: its rules start from not holding; when each was last
    // told stays, per target.
    void set_target(const std::string& target);

private:
    std::vector<alert_rule> rules_;
    std::string target_;
    std::vector<bool> holding_;
    std::map<std::string, double> told_at_;  // rule text and target
};
