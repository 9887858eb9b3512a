/*
 * Reads alert rules from text, judges them against a trace once a round has closed, and picks the
 * ones to tell. Judging keeps no state: evaluate_alert sends a rule by its kind to a helper that
 * reads the trace's histories, route changes or branch figures and returns whether it holds,
 * where, and in words. The memory between rounds sits in alert_watch, which compares each answer
 * with the one from the call before, so round_closed expects one call per round, in order.
 */
#include "alert_rules.h"

#include <cmath>
#include <cstdlib>

#include "decimal_text.h"
#include "ip_address.h"

namespace {

constexpr const char* rule_forms =
    "an alert rule is loss>PERCENT, loss>PERCENT@HOP, loss>PERCENT@ROUTER, rtt>MS, route-change "
    "or unreachable";

// Takes plain decimals only: the character check keeps out signs, exponents, spaces and the "inf"
// or "nan" that strtod would accept. "1.2.3" passes that check, but strtod stops at the second dot
// and the end test refuses it; a lone "." fails the same way.
bool parse_number(const std::string& text, double low, double high, double& value)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool parse_hop(const std::string& text, int& hop)
{
    double value = 0;
    if (!parse_number(text, first_hop, last_hop, value) || value != std::floor(value)) return false;
    hop = static_cast<int>(value);
    return true;
}

// A branch router by its address, written as the trace shows it.
bool parse_router(const std::string& text, std::string& router)
{
    const std::optional<ip_address> address = parse_address(text);
    if (!address) return false;
    router = address_text(*address);
    return true;
}

// Answers and losses of the probes at `hop` in the rounds after `first`.
struct recent {
    long sent = 0;
    long lost = 0;
    double rtt_sum = 0;
};

// Walks both histories from the newest sample back and stops at the first that is not after
// `after`, so it relies on samples lying in round order. For round 25 and a look-back of 10,
// `after` is 15 and rounds 16 to 25 count. TCP and ICMP probes are pooled.
recent recent_probes(const hop_statistics& at, int after)
{
    recent r;
    for (const sample_history* history : {&at.tcp_history, &at.icmp_history})
        for (auto s = history->rbegin(); s != history->rend() && s->round > after; ++s) {
            ++r.sent;
            if (s->lost)
                ++r.lost;
            else
                r.rtt_sum += s->rtt_ms;
        }
    return r;
}

// The row where the path reaches the destination: the nearest hop the
// destination answered at. A probe lost there may reach it further on, so
// rows behind it can show the destination too; what was lost counts here.
int destination_row(const trace_session& trace)
{
    if (trace.destination().empty()) return 0;
    for (int hop = first_hop; hop < hop_capacity; ++hop)
        if (trace.record(hop).address == trace.destination()) return hop;
    return 0;
}

std::string at_words(const trace_session& trace, int hop)
{
    const std::string address = trace.record(hop).address.utf8_string();
    return "at hop " + std::to_string(hop) + (address.empty() ? "" : " (" + address + ")");
}

std::string number_words(double value) { return general_decimals(value, 4); }

// The flows through a branch router of a watched multipath trace: what
// their probes to the destination lost since the watch began.
alert_state branch_loss(const alert_rule& rule, const trace_session& trace)
{
    alert_state state;
    const branch_figures& branches = trace.branches();
    const wxString router = wxString::FromUTF8(rule.router.c_str());
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        // The branch figures give a router only at a hop where at least two were seen, so one that
        // is alone at its hop is passed over. The first hop with probes counted through the router
        // decides.
        const branch_router* r = branches.router(hop, router);
        if (r == nullptr || r->through.figures.sent == 0) continue;
        const rtt_figures& f = r->through.figures;
        const double loss = f.loss_pct();
        state.holds = loss > rule.limit;
        state.hop = hop;
        state.text = "loss " + number_words(loss) + "% of the flows through " + rule.router +
                     " at hop " + std::to_string(hop) + " to the destination over " +
                     std::to_string(branches.rounds()) + " rounds, above " +
                     number_words(rule.limit) + "%";
        return state;
    }
    return state;
}

alert_state loss_or_rtt(const alert_rule& rule, const trace_session& trace, int round)
{
    if (!rule.router.empty()) return branch_loss(rule, trace);
    alert_state state;
    // The destination's row is looked up again for each evaluation, because the path can grow or
    // shrink between rounds.
    const int hop = rule.hop > 0 ? rule.hop : destination_row(trace);
    if (hop <= 0) return state;
    const recent r = recent_probes(trace.statistics().hop(hop), round - alert_rounds);
    if (r.sent == 0) return state;
    state.hop = hop;
    const std::string over = " over the last " + std::to_string(alert_rounds) + " rounds";
    if (rule.kind == alert_kind::loss) {
        const double loss = 100.0 * r.lost / r.sent;
        // Strictly above: 2 lost of 10 is 20%, which does not meet loss>20.
        state.holds = loss > rule.limit;
        state.text = "loss " + number_words(loss) + "% " + at_words(trace, hop) + over +
                     ", above " + number_words(rule.limit) + "%";
        return state;
    }
    // With every probe lost there is no time to average and the divisor below would be zero, so an
    // rtt rule does not hold then.
    if (r.sent == r.lost) return state;
    const double average = r.rtt_sum / (r.sent - r.lost);
    state.holds = average > rule.limit;
    state.text = "round-trip time " + fixed_decimals(average, 1) + " ms " + at_words(trace, hop) +
                 over + ", above " + number_words(rule.limit) + " ms";
    return state;
}

alert_state route_changed(const trace_session& trace, int round)
{
    alert_state state;
    // Matching the exact round makes the rule hold for that round alone. The first match is
    // reported, and changes in the trace's statistics come before moves of single flows.
    for (const route_change& change : trace.statistics().route_changes())
        if (change.round == round) {
            state.holds = true;
            state.hop = change.hop;
            state.text = "route change at hop " + std::to_string(change.hop) + " in round " +
                         std::to_string(round) + ": " + change.from.utf8_string() + " -> " +
                         change.to.utf8_string();
            return state;
        }
    for (const flow_move& move : trace.branches().moves())
        if (move.round == round) {
            state.holds = true;
            state.hop = move.hop;
            state.text = "route change at hop " + std::to_string(move.hop) + " in round " +
                         std::to_string(round) + ": " + move.from.utf8_string() + " -> " +
                         move.to.utf8_string() + " (flow " + std::to_string(move.flow) + ")";
            return state;
        }
    return state;
}

// The round got no answer from the destination: none at its hop, or the
// path ended at an unreachable.
alert_state unreachable(const trace_session& trace, int round)
{
    alert_state state;
    const int hop = destination_row(trace);
    const recent r = hop > 0 ? recent_probes(trace.statistics().hop(hop), round - 1) : recent{};
    // A destination seen at no hop counts as unreachable at once. When it has a row but no probe
    // there belongs to this round, nothing is known and the rule does not hold.
    state.holds = hop == 0 || (r.sent > 0 && r.lost == r.sent);
    state.hop = 0;
    state.text = "destination " + trace.destination().utf8_string() + " unreachable in round " +
                 std::to_string(round);
    return state;
}

}  // namespace

bool parse_alert_rule(const std::string& text, alert_rule& rule, std::string& message)
{
    alert_rule parsed;
    parsed.text = text;
    bool ok = true;
    if (text == "route-change") {
        parsed.kind = alert_kind::route_change;
    } else if (text == "unreachable") {
        parsed.kind = alert_kind::unreachable;
    } else if (text.rfind("loss>", 0) == 0) {
        parsed.kind = alert_kind::loss;
        const size_t at = text.find('@');
        // In "loss>20@3" the '@' is at index 7, so 7 - 5 = 2 characters, "20", are the limit. A
        // limit of 100 is refused because loss can never exceed it. The part after '@' is tried as
        // a hop first, then as a router address.
        ok = parse_number(text.substr(5, at == std::string::npos ? std::string::npos : at - 5), 0,
                          100, parsed.limit) &&
             parsed.limit < 100 &&
             (at == std::string::npos || parse_hop(text.substr(at + 1), parsed.hop) ||
              parse_router(text.substr(at + 1), parsed.router));
    } else if (text.rfind("rtt>", 0) == 0) {
        parsed.kind = alert_kind::rtt;
        ok = parse_number(text.substr(4), 0, 1e6, parsed.limit);
    } else {
        ok = false;
    }
    if (!ok) {
        message = rule_forms;
        return false;
    }
    // Assigned only after the whole text was accepted, so a failed parse leaves the caller's rule
    // as it was.
    rule = parsed;
    return true;
}

alert_state evaluate_alert(const alert_rule& rule, const trace_session& trace, int round)
{
    switch (rule.kind) {
    case alert_kind::loss:
    case alert_kind::rtt: return loss_or_rtt(rule, trace, round);
    case alert_kind::route_change: return route_changed(trace, round);
    case alert_kind::unreachable: return unreachable(trace, round);
    }
    return {};
}

// The size comes from the member rules_, since the parameter has been moved from by then; this
// works because rules_ is declared before holding_.
alert_watch::alert_watch(std::vector<alert_rule> rules, std::string target)
    : rules_(std::move(rules)), target_(std::move(target)), holding_(rules_.size(), false)
{
}

std::vector<alert> alert_watch::round_closed(const trace_session& trace, int round, double now_s)
{
    std::vector<alert> told;
    for (size_t i = 0; i < rules_.size(); ++i) {
        const alert_state state = evaluate_alert(rules_[i], trace, round);
        const bool starts = state.holds && !holding_[i];
        // Stored before the quiet check, so a start within the quiet time is dropped, not
        // postponed. A rule told at 100 s that starts again at 130 s stays untold, even if it
        // still holds at 170 s.
        holding_[i] = state.holds;
        if (!starts) continue;
        // Keyed by text instead of index, so the same rule given twice shares one time and is told
        // once.
        const std::string key = rules_[i].text + "\n" + target_;
        const auto last = told_at_.find(key);
        if (last != told_at_.end() && now_s - last->second < alert_quiet_seconds) continue;
        told_at_[key] = now_s;
        told.push_back({i, state.hop, state.text});
    }
    return told;
}

void alert_watch::set_target(const std::string& target)
{
    if (target == target_) return;
    target_ = target;
    holding_.assign(rules_.size(), false);
}
