// The libpcap prober's capture handle: opening it, letting go of what it
// caught between traces, and closing it with the link's sockets.
#include <unistd.h>

#include "capture_pcap.h"
#include "privileges_linux.h"
#include "prober_pcap.h"
#include "socket_release_linux.h"

namespace {

void drop_frame(u_char*, const pcap_pkthdr*, const u_char*) {}

}  // namespace

bool prober_pcap::open_capture_handle(const log_sink& log)
{
    pcap_t* handle = open_ring(log, framing_, link_type_);
    if (handle == nullptr) return false;
    std::lock_guard<std::mutex> lock(capture_lock_);
    capture_ = handle;
    return true;
}

pcap_t* prober_pcap::open_ring(const log_sink& log, link_framing& framing, std::string& link_type)
{
    capture_options options;
    // An answer is read up to the first 8 bytes of the probe it quotes: at
    // most 14 + 60 + 8 + 60 + 8 bytes. With slots this short libpcap's
    // default ring holds thousands of frames, and it is set up in a few
    // milliseconds where a 32 MiB ring took about 100 ms of every trace.
    options.snapshot_length = capture_snapshot_length;
    // Answers are addressed to this machine's own MAC address.
    options.promiscuous = false;
    std::string error, warning;
    pcap_t* handle = open_capture(device_, options, error, warning);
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
            ", which cannot carry our probes, cannot trace : " + wxString(device_.c_str()));
        pcap_close(handle);
        return nullptr;
    }
    std::string filter_error;
    if (capture_filter && !keep_only_answers(handle, local_ip(), filter_error))
        log(wxString("Capture filter not installed, every frame reaches the handler : ") +
            wxString(filter_error.c_str()));
    return handle;
}

// Frames captured since the last trace (its late answers, other traffic to
// this machine) are let go before the next burst, so that the ring has
// room for the new answers.
void prober_pcap::drop_waiting_frames()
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

void prober_pcap::close_handles()
{
    finish_early();
    // Closing the bridge would wait for a grace period: silenced, it goes
    // with the prober.
    bridge_.silence();
    bridging_ = false;
    bridged_.clear();
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        if (capture_ != nullptr) pcap_close(capture_);
        capture_ = nullptr;
    }
    if (link_.ip_sender >= 0) close(link_.ip_sender);
    if (link_.frame_sender >= 0) close(link_.frame_sender);
    link_ = link{};
    link_log_.clear();
}

void prober_pcap::release_after_exit()
{
    finish_early();
    std::lock_guard<std::mutex> lock(capture_lock_);
    const int capture = capture_ != nullptr ? pcap_get_selectable_fd(capture_) : -1;
    ::release_after_exit({capture, bridge_.fd(), link_.frame_sender, link_.ip_sender});
}
