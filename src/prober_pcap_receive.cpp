// The receiving side of the libpcap prober: handing captured frames to
// the matcher, and taking our own probes' stamps as their send times.
#include "prober_pcap.h"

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

match_context prober_pcap::context_for_frames() const
{
    match_context context;
    context.local_address = route_.local_value();
    context.destination = destination_.ipv4_value();
    context.ipv6 = route_.ipv6();
    context.local_address6 = route_.source6();
    context.destination6 = destination_;
    context.framing = capture_.framing();
    static_cast<first_answers&>(context) = first_;
    context.send_times = tcp_send_times_;
    context.echo_send_times = echo_send_times_;
    if (repeating_) context.rounds = rounds_;
    context.quoted_destination_checked = !others_.empty();
    context.flows = flows_;
    return context;
}

void prober_pcap::handle_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us,
                               bool at_tap)
{
    // A frame that was captured before this burst left answers an earlier one.
    if (on_answer_ == nullptr || timestamp_us < burst_start_us_) return;
    const match_context context = context_for_frames();
    if (note_sent(context, frame, captured_length, timestamp_us, at_tap)) return;
    std::optional<reply> answer = match_reply(context, frame, captured_length, timestamp_us);
    if (!answer) {
        if (!others_.empty()) handle_other_targets(frame, captured_length, timestamp_us);
        return;
    }
    if (flows_) {
        if (!time_flow_answer(*answer, timestamp_us)) return;
    } else {
        note_accepted(*answer);
        note_clock_timed(*answer);
    }
    (*on_answer_)(*answer, timestamp_us);
}

// A probe leaves before anything can answer it, so its frame comes through
// the capture before its answers and its stamp is in place when they are
// timed. Only the first sighting counts (a frame can pass a tap twice).
bool prober_pcap::note_sent(const match_context& context, const uint8_t* frame,
                            size_t captured_length, int64_t timestamp_us, bool at_tap)
{
    const std::optional<sent_probe> probe = match_sent_probe(context, frame, captured_length);
    if (!probe) return false;
    // Stamped when read, it would be timed after its answers: it keeps the
    // clock reading of its send.
    if (!at_tap) return true;
    if (flows_) {
        const probe_kind kind = probe->tcp ? probe_kind::tcp : probe_kind::icmp;
        flow_ledger_.stamped(probe_id{0, 1, probe->flow, kind, probe->hop}, timestamp_us);
        return true;
    }
    int64_t* times = repeating_ ? (probe->tcp ? rounds_[probe->round % round_window].tcp_send_times
                                              : rounds_[probe->round % round_window].echo_send_times)
                                : (probe->tcp ? tcp_send_times_ : echo_send_times_);
    send_stamps& stamps = stamps_of(probe->round);
    bool& stamped = probe->tcp ? stamps.tcp[probe->hop] : stamps.echo[probe->hop];
    if (!stamped) times[probe->hop] = timestamp_us;
    stamped = true;
    return true;
}

// An answer whose probe was not seen leaving is timed from the clock
// reading taken before its send; the first of a trace is logged.
void prober_pcap::note_clock_timed(const reply& answer)
{
    const bool tcp = answer.tcp_reply;
    const send_stamps& stamps = stamps_of(answer.round);
    if (!(tcp ? stamps.tcp : stamps.echo)[answer.hop]) note_clock_timed(answer.hop);
}

void prober_pcap::note_clock_timed(int hop)
{
    if (++clock_timed_ == 1 && log_ != nullptr)
        (*log_)(wxString::Format("The probe of TTL %d was not seen leaving, its answer is timed "
                                 "from the clock (less exact on a busy machine)",
                                 hop));
}

// Only the first answer of some kinds counts, per round when repeating;
// every flow of a discovery counts.
void prober_pcap::note_accepted(const reply& answer)
{
    if (flows_) return;
    first_answers& first = repeating_ ? rounds_[answer.round % round_window] : first_;
    first.note(answer.kind);
}
