// The receiving side of the libpcap prober: handing captured frames to
// the matcher, and taking our own probes' stamps as their send times.
#include "prober_pcap.h"

#include "ledger_rounds.h"

bool prober_pcap::receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink& log)
{
    on_answer_ = &on_answer;
    log_ = &log;
    const bool ok = capture_.read_until(deadline_us, log);
    on_answer_ = nullptr;
    log_ = nullptr;
    // A handle that failed (its device went away) is not kept: the next
    // trace opens the device again and says why that fails.
    if (!ok) close_handles();
    return ok;
}

bool prober_pcap::receive_waiting(const answer_sink& on_answer, const log_sink& log)
{
    on_answer_ = &on_answer;
    log_ = &log;
    const bool ok = capture_.read_waiting(log);
    on_answer_ = nullptr;
    log_ = nullptr;
    if (!ok) close_handles();
    return ok;
}

// Send times stay in the ledger: the matcher's answers are timed there.
match_context prober_pcap::context_of(size_t target, const ledger_rounds& rounds) const
{
    const ip_address& destination = targets_[target].destination;
    match_context context;
    context.local_address = route_.local_value();
    context.destination = destination.ipv4_value();
    context.ipv6 = route_.ipv6();
    context.local_address6 = route_.source6();
    context.destination6 = destination;
    context.framing = capture_.framing();
    if (repeating_)
        context.finder = &rounds;
    else
        static_cast<first_answers&>(context) = taken_in(ledger_.marks(static_cast<int>(target), 1));
    context.quoted_destination_checked = targets_.size() > 1;
    context.flows = flows_;
    return context;
}

void prober_pcap::handle_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us,
                               bool at_tap)
{
    // A frame that was captured before this burst left answers an earlier one.
    if (on_answer_ == nullptr || timestamp_us < burst_start_us_) return;
    // UDP probes and their answers are the udp kind's own (target 0 only).
    if (!targets_.empty()) {
        const ledger_rounds first(ledger_, 0);
        if (udp_.handle_frame(context_of(0, first), frame, captured_length, timestamp_us, at_tap,
                              *on_answer_))
            return;
    }
    int missed = 0;
    // Only the targets whose destination the frame names can take it.
    for (const int target : index_.candidates(frame, captured_length, capture_.framing(),
                                              route_.ipv6())) {
        const size_t i = static_cast<size_t>(target);
        if (i >= targets_.size()) break;
        const ledger_rounds rounds(ledger_, target, &missed);
        const match_context context = context_of(i, rounds);
        if (note_sent(target, context, frame, captured_length, timestamp_us, at_tap)) return;
        std::optional<reply> answer = match_reply(context, frame, captured_length, timestamp_us);
        if (!answer) continue;
        answer->target = target;
        if (time_answer(*answer, target, timestamp_us)) (*on_answer_)(*answer, timestamp_us);
        return;
    }
    // An answer to a round the ledger no longer keeps.
    if (missed > 0 && ++rounds_missed_ == 1 && log_ != nullptr)
        (*log_)(wxString::Format("An answer names round %d, which is no longer kept (only the "
                                 "last %d rounds are), it is left out",
                                 missed, round_window));
}

// A probe leaves before anything can answer it, so its frame comes through
// the capture before its answers and its stamp is in place when they are
// timed. Only the first sighting counts (a frame can pass a tap twice).
bool prober_pcap::note_sent(int target, const match_context& context, const uint8_t* frame,
                            size_t captured_length, int64_t timestamp_us, bool at_tap)
{
    const std::optional<sent_probe> probe = match_sent_probe(context, frame, captured_length);
    if (!probe) return false;
    // Stamped when read, it would be timed after its answers: it keeps the
    // clock reading of its send.
    if (!at_tap) return true;
    const probe_kind kind = probe->tcp ? probe_kind::tcp : probe_kind::icmp;
    ledger_.stamped(probe_id{target, probe->round, probe->flow, kind, probe->hop}, timestamp_us);
    return true;
}

// An answer whose probe was not seen leaving is timed from the clock
// reading taken before its send; the first of a trace is logged. Only the
// first answer of some kinds counts in a round; every flow of a discovery
// counts.
bool prober_pcap::time_answer(reply& answer, int target, int64_t timestamp_us)
{
    const probe_kind kind = answer.tcp_reply ? probe_kind::tcp : probe_kind::icmp;
    const probe_id probe{target, answer.round, answer.flow, kind, answer.hop};
    const auto time = ledger_.answered(probe, timestamp_us);
    if (!time) {
        if (++unmatched_ == 1 && log_ != nullptr)
            (*log_)(wxString::Format("An answer from %s names a probe that was not sent (TTL %d, "
                                     "round %d), it is left out",
                                     address_label(answer.address), answer.hop, answer.round));
        return false;
    }
    answer.rtt_ms = static_cast<double>(time->round_trip_us) / 1000.0;
    if (!flows_) ledger_.mark(target, answer.round, once_mark(answer.kind));
    if (time->by_clock && ++clock_timed_ == 1 && log_ != nullptr)
        (*log_)(wxString::Format("The probe of TTL %d was not seen leaving, its answer is timed "
                                 "from the clock (less exact on a busy machine)",
                                 answer.hop));
    return true;
}
