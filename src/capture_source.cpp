// The first trace's capture before the ring is in place: a bridge of our
// own captures from the moment the device is known, the capture handle
// takes over once the warm start has it, and the frames both saw are
// handed over once. Both captures see every frame with the one kernel
// stamp (the frame is stamped as it passes the device's taps), so a frame
// is known by its stamp and its first bytes.
#include "capture_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture_pcap.h"
#include "privileges_linux.h"
#include "steady_time.h"

namespace {

// Enough of a frame to tell apart two captured in the same microsecond:
// the addresses, the IP header's identification, the ports or the ICMP
// header.
constexpr size_t digest_bytes = 64;
// The bridge captures for some tens of milliseconds: a first burst, its
// answers and our own probes leaving fit many times over.
constexpr size_t bridged_limit = 16384;
// A frame of the handle stamped this long after the last one the bridge
// handed over cannot be one of them.
constexpr int64_t bridge_overlap_us = 1000000;

void on_ring_frame(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
{
    // The kernel's arrival stamp, not a clock read here: a frame can wait
    // in the capture buffer for a while before it reaches this callback.
    reinterpret_cast<capture_source*>(user)->handle_ring_frame(bytes, header->caplen,
                                                               capture_time_us(*header));
}

void drop_frame(u_char*, const pcap_pkthdr*, const u_char*) {}

}  // namespace

capture_source::capture_source(const local_route& route, warm_start& warm, const bool& filter,
                               frame_sink on_frame)
    : route_(route),
      warm_(warm),
      filter_(filter),
      on_frame_(std::move(on_frame)),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

capture_source::~capture_source()
{
    close();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

capture_source::frame_key capture_source::key_of(const uint8_t* frame, size_t captured_length,
                                                 int64_t stamp_us)
{
    // FNV-1a over the first bytes; not the length, which each capture cuts
    // its own way.
    uint64_t digest = 1469598103934665603ull;
    const size_t count = std::min(captured_length, digest_bytes);
    for (size_t i = 0; i < count; ++i) digest = (digest ^ frame[i]) * 1099511628211ull;
    return {stamp_us, digest};
}

bool capture_source::open_bridge_early()
{
    if (route_.ipv6() || route_.started_on_ipv6()) return false;
    bpf_program filter{};
    if (!compile_ethernet_filter(route_.local_ip(), filter_, snapshot_length, filter))
        return false;
    const bool opened = bridge_.open(route_.device(), filter);
    pcap_freecode(&filter);
    if (!opened) return false;
    framing_ = link_framing::ethernet;
    link_type_ = "EN10MB";
    bridging_ = true;
    return true;
}

void capture_source::take_ring_if_ready(bool opening)
{
    if (!bridging_ || !warm_.done()) return;
    warm_.finish();
    bool have_ring;
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        have_ring = capture_ != nullptr;
    }
    // A ring that failed leaves the bridge to finish its trace; the next
    // open() sets the handle up again and says what fails.
    if (!have_ring && !opening) return;
    // Everything the bridge caught up to now, and nothing after it: from
    // the moment the ring was bound, the handle holds every frame as well.
    read_bridge();
    bridge_.silence();
    bridging_ = false;
}

bool capture_source::read_bridge()
{
    return bridge_.read_waiting(
        [this](const uint8_t* frame, size_t length, int64_t stamp_us, bool at_tap) {
            if (bridged_.size() < bridged_limit) bridged_.push_back(key_of(frame, length, stamp_us));
            last_bridged_us_ = std::max(last_bridged_us_, stamp_us);
            on_frame_(frame, length, stamp_us, at_tap);
        });
}

bool capture_source::bridged_before(const uint8_t* frame, size_t captured_length, int64_t stamp_us)
{
    if (bridged_.empty()) return false;
    if (stamp_us > last_bridged_us_ + bridge_overlap_us) {
        bridged_.clear();
        return false;
    }
    const frame_key key = key_of(frame, captured_length, stamp_us);
    for (const frame_key& seen : bridged_)
        if (seen == key) return true;
    return false;
}

void capture_source::handle_ring_frame(const uint8_t* frame, size_t captured_length,
                                       int64_t timestamp_us)
{
    if (!bridged_before(frame, captured_length, timestamp_us))
        on_frame_(frame, captured_length, timestamp_us, true);
}

int capture_source::fd()
{
    if (bridging_) return bridge_.fd();
    std::lock_guard<std::mutex> lock(capture_lock_);
    return capture_ != nullptr ? pcap_get_selectable_fd(capture_) : -1;
}

// In immediate mode a blocking read waits for the next frame however long
// that takes; the capture's descriptor is polled instead, up to the
// deadline, together with the descriptor that interrupt() writes.
bool capture_source::wait_for_frames(int capture_fd, int64_t deadline_us)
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

bool capture_source::read_until(int64_t deadline_us, const log_sink& log)
{
    bool ok = true;
    while (ok && steady_us() < deadline_us) {
        take_ring_if_ready(false);
        const int capture_fd = fd();
        if (capture_fd < 0) {
            log("pcap_loop failed : no capture handle");
            ok = false;
            break;
        }
        if (wake_fd_ >= 0 && !wait_for_frames(capture_fd, deadline_us)) break;
        take_ring_if_ready(false);
        ok = bridging_ ? read_bridge_or_log(log) : dispatch_ring(log);
        if (ok && broken_loop_) break;
    }
    broken_loop_ = false;
    return ok;
}

bool capture_source::read_waiting(const log_sink& log)
{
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
    return ok;
}

bool capture_source::dispatch_ring(const log_sink& log)
{
    const int handled = pcap_dispatch(capture_, -1, on_ring_frame, reinterpret_cast<u_char*>(this));
    if (handled == PCAP_ERROR_BREAK) broken_loop_ = true;
    if (handled != PCAP_ERROR) return true;
    log(wxString("pcap_loop failed : ") + wxString(pcap_geterr(capture_)));
    return false;
}

bool capture_source::read_bridge_or_log(const log_sink& log)
{
    if (read_bridge()) return true;
    log(wxString("pcap_loop failed : ") + wxString(std::strerror(errno)));
    return false;
}

void capture_source::interrupt()
{
    std::lock_guard<std::mutex> lock(capture_lock_);
    if (capture_ != nullptr) pcap_breakloop(capture_);
    const uint64_t one = 1;
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
    }
}

// Opening the capture handle (the kernel binds its packet socket) is the
// slowest step of a first trace; done ahead of it, the first trace to this
// device keeps the handle. Quiet: that trace's open says what fails, as
// every later one does.
void capture_source::open_ring_early()
{
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        if (capture_ != nullptr) return;
    }
    const log_sink quiet = [](const wxString&) {};
    if (!bridge_.is_open()) {
        open_capture_handle(quiet);
        return;
    }
    // The trace reads the framing and link type the bridge set; the ring
    // must have the same.
    link_framing framing = link_framing::ethernet;
    std::string link_type;
    pcap_t* handle = open_ring(quiet, framing, link_type);
    if (handle == nullptr) return;
    if (framing != link_framing::ethernet) {
        pcap_close(handle);
        return;
    }
    std::lock_guard<std::mutex> lock(capture_lock_);
    capture_ = handle;
}

bool capture_source::open_or_keep(const log_sink& log)
{
    bool have_capture = bridging_;
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        have_capture = have_capture || capture_ != nullptr;
    }
    if (have_capture) {
        drop_waiting_frames();
        return true;
    }
    return open_capture_handle(log);
}

bool capture_source::open_capture_handle(const log_sink& log)
{
    pcap_t* handle = open_ring(log, framing_, link_type_);
    if (handle == nullptr) return false;
    std::lock_guard<std::mutex> lock(capture_lock_);
    capture_ = handle;
    return true;
}

pcap_t* capture_source::open_ring(const log_sink& log, link_framing& framing,
                                  std::string& link_type)
{
    capture_options options;
    // An answer is read up to the first 8 bytes of the probe it quotes: at
    // most 14 + 60 + 8 + 60 + 8 bytes. With slots this short libpcap's
    // default ring holds thousands of frames, and it is set up in a few
    // milliseconds where a 32 MiB ring took about 100 ms of every trace.
    options.snapshot_length = snapshot_length;
    // Answers are addressed to this machine's own MAC address.
    options.promiscuous = false;
    std::string error, warning;
    const std::string& device = route_.device();
    pcap_t* handle = open_capture(device, options, error, warning);
    if (handle == nullptr) {
        log(wxString("pcap_open_live failed") + wxString(error.c_str()));
        // libpcap's text ("socket: Operation not permitted") does not say
        // what to do about it.
        if (!may_capture_frames())
            log(wxString("Capturing frames needs privileges: run as root, or once: ") +
                wxString::FromUTF8(privilege_fix_text().c_str()));
        return nullptr;
    }
    if (!warning.empty())
        log(wxString("Capture handle opened with a warning : ") + wxString(warning.c_str()));
    link_type = link_type_name(handle);
    if (!framing_of(handle, framing)) {
        log(wxString("Capture device has link type ") + wxString(link_type.c_str()) +
            ", which cannot carry our probes, cannot trace : " + wxString(device.c_str()));
        pcap_close(handle);
        return nullptr;
    }
    std::string filter_error;
    if (filter_ && !keep_only_answers(handle, route_.local_ip(), filter_error))
        log(wxString("Capture filter not installed, every frame reaches the handler : ") +
            wxString(filter_error.c_str()));
    return handle;
}

// Frames captured since the last trace (its late answers, other traffic to
// this machine) are let go before the next burst, so that the ring has
// room for the new answers.
void capture_source::drop_waiting_frames()
{
    if (bridging_) {
        bridge_.read_waiting([](const uint8_t*, size_t, int64_t, bool) {});
        return;
    }
    char errbuf[PCAP_ERRBUF_SIZE];
    if (pcap_setnonblock(capture_, 1, errbuf) != 0) return;
    while (pcap_dispatch(capture_, -1, drop_frame, nullptr) > 0) {
    }
    pcap_setnonblock(capture_, 0, errbuf);
}

bool capture_source::send_through_handle(const uint8_t* frame, size_t length, const log_sink& log)
{
    // The bridge's trace may not have the handle yet.
    if (bridging_) warm_.finish();
    if (capture_ == nullptr) return false;
    if (pcap_sendpacket(capture_, frame, static_cast<int>(length)) == -1) {
        log(wxString(pcap_geterr(capture_)));
        return false;
    }
    return true;
}

bool capture_source::is_open()
{
    std::lock_guard<std::mutex> lock(capture_lock_);
    return capture_ != nullptr || bridge_.is_open();
}

void capture_source::close()
{
    // Closing the bridge would wait for a grace period: silenced, it goes
    // with the prober.
    bridge_.silence();
    bridging_ = false;
    bridged_.clear();
    std::lock_guard<std::mutex> lock(capture_lock_);
    if (capture_ != nullptr) pcap_close(capture_);
    capture_ = nullptr;
}

std::vector<int> capture_source::descriptors()
{
    std::lock_guard<std::mutex> lock(capture_lock_);
    return {capture_ != nullptr ? pcap_get_selectable_fd(capture_) : -1, bridge_.fd()};
}
