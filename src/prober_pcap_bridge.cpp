// The first trace's capture before the ring is in place: a bridge of our
// own captures from the moment the device is known, the capture handle
// takes over once the early thread has it, and the frames both saw are
// handed over once. Both captures see every frame with the one kernel
// stamp (the frame is stamped as it passes the device's taps), so a frame
// is known by its stamp and its first bytes.
#include <algorithm>
#include <cstring>

#include "capture_pcap.h"
#include "prober_pcap.h"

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

}  // namespace

prober_pcap::frame_key prober_pcap::key_of(const uint8_t* frame, size_t captured_length,
                                           int64_t stamp_us)
{
    // FNV-1a over the first bytes; not the length, which each capture cuts
    // its own way.
    uint64_t digest = 1469598103934665603ull;
    const size_t count = std::min(captured_length, digest_bytes);
    for (size_t i = 0; i < count; ++i) digest = (digest ^ frame[i]) * 1099511628211ull;
    return {stamp_us, digest};
}

bool prober_pcap::open_bridge_early()
{
    if (ipv6_ || start6_.v6) return false;
    bpf_program filter{};
    if (!compile_ethernet_filter(local_ip(), capture_filter, capture_snapshot_length, filter))
        return false;
    const bool opened = bridge_.open(device_, filter);
    pcap_freecode(&filter);
    if (!opened) return false;
    framing_ = link_framing::ethernet;
    link_type_ = "EN10MB";
    bridging_ = true;
    return true;
}

void prober_pcap::take_ring_if_ready(bool opening)
{
    if (!bridging_ || !early_done_) return;
    finish_early();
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

bool prober_pcap::read_bridge()
{
    return bridge_.read_waiting(
        [this](const uint8_t* frame, size_t length, int64_t stamp_us, bool at_tap) {
            if (bridged_.size() < bridged_limit) bridged_.push_back(key_of(frame, length, stamp_us));
            last_bridged_us_ = std::max(last_bridged_us_, stamp_us);
            handle_frame(frame, length, stamp_us, at_tap);
        });
}

bool prober_pcap::bridged_before(const uint8_t* frame, size_t captured_length, int64_t stamp_us)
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

int prober_pcap::active_capture_fd()
{
    if (bridging_) return bridge_.fd();
    std::lock_guard<std::mutex> lock(capture_lock_);
    return capture_ != nullptr ? pcap_get_selectable_fd(capture_) : -1;
}
