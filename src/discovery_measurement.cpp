/*
 * Fits the multipath discovery strategy to the measurement interface, and chains several
 * measurements into one. The caller asks next for probes to send or a time to wait until, reports
 * departures through sent and replies through answered, and asks done whether to go on. The
 * sequence forwards these calls to its running part and then passes that part's events on as its
 * own. Moving to the next part happens only inside done, so a caller that stops asking it never
 * leaves the first target.
 */
#include "discovery_measurement.h"

#include <algorithm>
#include <cstdio>

namespace {

// How long a receive runs before the strategy is asked again, so that the
// flows an answer calls for leave soon after it.
constexpr int64_t discovery_slice_us = 5000;

// Which router went silent is known when the hop has only one; else the
// line names the hop's routers.
std::string silence_text(const discovery_silence& silence, const std::set<std::string>& routers)
{
    std::string who;
    for (const std::string& router : routers) who += (who.empty() ? "" : " or ") + router;
    return (routers.size() == 1 ? "Router " + who : "A router (" + who + ")") + " at TTL " +
           std::to_string(silence.ttl) + " stopped answering (flow " +
           std::to_string(silence.flow) +
           " got no answer) : it may limit its ICMP answers, the flows left for it go out more "
           "slowly";
}

discovery_options options_of(double confidence)
{
    discovery_options options;
    // A confidence of 0.95 becomes a risk of 0.05.
    options.risk = 1.0 - confidence;
    return options;
}

}  // namespace

discovery_measurement::discovery_measurement(const ip_address& destination, int target,
                                             std::string prefix, double confidence,
                                             int64_t start_us)
    : destination_(destination),
      target_(target),
      prefix_(std::move(prefix)),
      strategy_(start_us, options_of(confidence))
{
}

void discovery_measurement::report_silences()
{
    for (const discovery_silence& silence : strategy_.take_silences())
        log(prefix_ + silence_text(silence, strategy_.routers_at(silence.ttl)));
}

measurement_step discovery_measurement::next(int64_t now_us)
{
    measurement_step step;
    const std::vector<flow_probe> probes = strategy_.next(now_us);
    // Comes before the early return, so silences are logged whether or not probes go out.
    report_silences();
    if (!probes.empty()) {
        step.list = flow_list(probes);
        return step;
    }
    const int64_t until = std::min(strategy_.next_at_us(now_us), now_us + discovery_slice_us);
    // At least 500 microseconds ahead, so a strategy time already past cannot make the caller
    // spin. With now at 1000000 and the strategy due at 1020000, the slice limits the wait to
    // 1005000.
    step.until_us = std::max(until, now_us + 500);
    return step;
}

void discovery_measurement::sent(const probe_list& list, int64_t at_us)
{
    strategy_.left_at(flows_of(list), at_us);
}

std::vector<int> discovery_measurement::answered(const reply& answer, int64_t now_us)
{
    if (answer.flow == 0 || !answer.tcp_reply) return {};
    const bool reached = answer.address == destination_;
    // The strategy hears of the answer first, so the check below uses its state after this answer.
    // If the destination is then at TTL 7, its answer at hop 9 posts nothing.
    strategy_.answered(answer.hop, answer.flow, address_text(answer.address), reached, now_us);
    // The first flow's probes beyond the destination reach it too: they
    // are no hops.
    if (reached && answer.hop > strategy_.destination_ttl()) return {};
    return {target_};
}

bool discovery_measurement::done(int64_t now_us)
{
    if (done_) return true;
    if (!strategy_.done(now_us)) return false;
    // Remembers the end, so that repeated calls log the closing line once.
    done_ = true;
    log(prefix_ + "Multipath discovery done : " + std::to_string(strategy_.probes_sent()) +
        " probes sent");
    return true;
}

measurement_sequence::measurement_sequence(std::vector<part> parts, int64_t start_us)
    : parts_(std::move(parts))
{
    // Only the first part is made here; each later one is made when its predecessor ends. With no
    // parts, running_ stays null and done is true at once.
    if (!parts_.empty()) running_ = parts_.front().make(start_us);
}

void measurement_sequence::pass_events()
{
    if (!running_) return;
    for (measurement_event& event : running_->take_events()) report(std::move(event));
}

measurement_step measurement_sequence::next(int64_t now_us)
{
    if (!running_) {
        measurement_step step;
        // With nothing running there is nothing to wait for, so the time is already up.
        step.until_us = now_us;
        return step;
    }
    // The next part starts when it is first asked, once its capture is open.
    measurement_step step = running_->next(now_us);
    pass_events();
    return step;
}

void measurement_sequence::sent(const probe_list& list, int64_t at_us)
{
    if (running_) running_->sent(list, at_us);
    pass_events();
}

std::vector<int> measurement_sequence::answered(const reply& answer, int64_t now_us)
{
    if (!running_) return {};
    std::vector<int> posted = running_->answered(answer, now_us);
    pass_events();
    return posted;
}

void measurement_sequence::waited(int64_t now_us)
{
    if (running_) running_->waited(now_us);
    pass_events();
}

bool measurement_sequence::done(int64_t now_us)
{
    if (!running_) return true;
    const bool finished = running_->done(now_us);
    // Must come before the reset below, or the events raised by the finishing part would be lost
    // with it.
    pass_events();
    if (!finished) return false;
    // Also needs the part alive: its count moves into the total, so probes_sent never falls back.
    // After 120 probes in the first part and 30 in the second it gives 150.
    probes_before_ += current_probes();
    running_.reset();
    // After the last part running_ stays null, and later calls return true without advancing
    // current_ again.
    if (++current_ >= parts_.size()) return true;
    running_ = parts_[current_].make(now_us);
    // Asks for the capture of the new part's target; returning false keeps the caller going with
    // that part.
    measurement_event open;
    open.kind = measurement_event::what::open_target;
    open.target = parts_[current_].target;
    report(std::move(open));
    return false;
}
