// The receiving side of the libpcap prober: waiting for captured frames,
// handing them to the matcher, and taking our own probes' stamps as their
// send times.
#include "prober_pcap.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


#include "capture_pcap.h"

namespace {

void on_frame(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
{
    // The kernel's arrival stamp, not a clock read here: a frame can wait
    // in the capture buffer for a while before it reaches this callback.
    reinterpret_cast<prober_pcap*>(user)->handle_ring_frame(bytes, header->caplen,
                                                            capture_time_us(*header));
}

}  // namespace

// In immediate mode a blocking read waits for the next frame however long
// that takes; the capture's descriptor is polled instead, up to the
// deadline, together with the descriptor that interrupt() writes.
bool prober_pcap::wait_for_frames(int capture_fd, int64_t deadline_us)
{
    for (;;) {
        const int64_t left_us = deadline_us - steady_us();
        if (left_us <= 0) return false;
        pollfd fds[2] = {{capture_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(std::min<int64_t>(left_us / 1000 + 1, 1000)));
        if (ready < 0 && errno != EINTR) return true;  // let the read say what failed
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            if (read(wake_fd_, &count, sizeof count) < 0) {
            }
            return false;
        }
        if (fds[0].revents != 0) return true;
    }
}

bool prober_pcap::receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink& log)
{
    on_answer_ = &on_answer;
    log_ = &log;
    bool ok = true;
    while (ok && steady_us() < deadline_us) {
        take_ring_if_ready(false);
        const int fd = active_capture_fd();
        if (fd < 0) {
            log("pcap_loop failed : no capture handle");
            ok = false;
            break;
        }
        if (wake_fd_ >= 0 && !wait_for_frames(fd, deadline_us)) break;
        take_ring_if_ready(false);
        ok = bridging_ ? read_bridge_or_log(log) : dispatch_ring(log);
        if (ok && broken_loop_) break;
    }
    broken_loop_ = false;
    on_answer_ = nullptr;
    log_ = nullptr;
    // A handle that failed (its device went away) is not kept: the next
    // trace opens the device again and says why that fails.
    if (!ok) close_handles();
    return ok;
}

bool prober_pcap::dispatch_ring(const log_sink& log)
{
    const int handled = pcap_dispatch(capture_, -1, on_frame, reinterpret_cast<u_char*>(this));
    if (handled == PCAP_ERROR_BREAK) broken_loop_ = true;
    if (handled != PCAP_ERROR) return true;
    log(wxString("pcap_loop failed : ") + wxString(pcap_geterr(capture_)));
    return false;
}

bool prober_pcap::read_bridge_or_log(const log_sink& log)
{
    if (read_bridge()) return true;
    log(wxString("pcap_loop failed : ") + wxString(std::strerror(errno)));
    return false;
}

bool prober_pcap::receive_waiting(const answer_sink& on_answer, const log_sink& log)
{
    on_answer_ = &on_answer;
    log_ = &log;
    take_ring_if_ready(false);
    bool ok = false;
    if (bridging_) {
        ok = read_bridge_or_log(log);
    } else if (capture_ != nullptr) {
        char errbuf[PCAP_ERRBUF_SIZE];
        pcap_setnonblock(capture_, 1, errbuf);
        ok = dispatch_ring(log);
        if (capture_ != nullptr) pcap_setnonblock(capture_, 0, errbuf);
    }
    broken_loop_ = false;
    on_answer_ = nullptr;
    log_ = nullptr;
    if (!ok) close_handles();
    return ok;
}

int prober_pcap::capture_fd()
{
    return active_capture_fd();
}

void prober_pcap::interrupt()
{
    std::lock_guard<std::mutex> lock(capture_lock_);
    if (capture_ != nullptr) pcap_breakloop(capture_);
    const uint64_t one = 1;
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
    }
}

match_context prober_pcap::context_for_frames() const
{
    match_context context;
    context.local_address = local_value_;
    context.destination = destination_.ipv4_value();
    context.ipv6 = ipv6_;
    context.local_address6 = source6_;
    context.destination6 = destination_;
    context.framing = framing_;
    static_cast<first_answers&>(context) = first_;
    context.send_times = tcp_send_times_;
    context.echo_send_times = echo_send_times_;
    if (repeating_) context.rounds = rounds_;
    context.quoted_destination_checked = !others_.empty();
    context.flows = flows_;
    return context;
}

void prober_pcap::handle_ring_frame(const uint8_t* frame, size_t captured_length,
                                    int64_t timestamp_us)
{
    if (!bridged_before(frame, captured_length, timestamp_us))
        handle_frame(frame, captured_length, timestamp_us, true);
}

void prober_pcap::handle_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us,
                               bool at_tap)
{
    // A frame that was captured before this burst left answers an earlier one.
    if (on_answer_ == nullptr || timestamp_us < burst_start_us_) return;
    const match_context context = context_for_frames();
    if (note_sent(context, frame, captured_length, timestamp_us, at_tap)) return;
    if (udp_.handle_frame(context, frame, captured_length, timestamp_us, at_tap, *on_answer_))
        return;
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
