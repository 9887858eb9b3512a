// Where the libpcap prober's captured frames come from: the capture
// handle's ring, and for the first trace a bridge of our own that captures
// from the moment the device is known and hands over to the ring once the
// warm start has it, each frame handed on once. Waits for frames up to a
// deadline, and wakes early when interrupted.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture_bridge_linux.h"
#include "link_framing.h"
#include "local_route.h"
#include "warm_start.h"

class capture_source {
public:
    using log_sink = prober::log_sink;
    // Every captured frame; `at_tap`: stamped as it passed the device, not
    // when the bridge read it.
    using frame_sink = std::function<void(const uint8_t* frame, size_t captured_length,
                                          int64_t timestamp_us, bool at_tap)>;

    // Bytes kept of each captured frame: an ICMP error's quote padded to
    // 128 bytes and the interface and label objects after it.
    static constexpr int snapshot_length = 512;

    // `filter`: whether the handle keeps only frames that can be answers
    // (read when it is opened).
    capture_source(const local_route& route, warm_start& warm, const bool& filter,
                   frame_sink on_frame);
    ~capture_source();
    capture_source(const capture_source&) = delete;
    capture_source& operator=(const capture_source&) = delete;

    // The warm start's part: the bridge, then the ring, quietly.
    bool open_bridge_early();
    void open_ring_early();
    // The trace's part: the handle, unless one is kept or the bridge
    // captures meanwhile, in which case what waits in it is let go.
    bool open_or_keep(const log_sink& log);
    // Once the warm start has the ring, the bridge hands over to it: what
    // the bridge holds is read, then it is silenced. At open() a bridge
    // whose ring failed stops too, so that open() says why.
    void take_ring_if_ready(bool opening);
    // Hands the frames captured until the deadline (steady clock) or an
    // interrupt() to the frame sink; false, logged, when capturing failed.
    bool read_until(int64_t deadline_us, const log_sink& log);
    // The same for the frames already captured, without waiting.
    bool read_waiting(const log_sink& log);
    // A descriptor that polls readable when frames wait; -1 without capture.
    int fd();
    // Any thread: makes a read_until() under way return soon.
    void interrupt();
    // Sends a frame through the handle (when the link has no socket of its
    // own to send frames by).
    bool send_through_handle(const uint8_t* frame, size_t length, const log_sink& log);
    // Whether there is a handle, or a bridge, to capture with.
    bool is_open();
    void close();
    // A new trace: the frames bridged for the last one are not looked for.
    void forget_bridged() { bridged_.clear(); }
    // The descriptors held, for their release after the program's exit.
    std::vector<int> descriptors();

    // The handle's link-layer header; set when it is opened.
    link_framing framing() const { return framing_; }
    const std::string& link_type() const { return link_type_; }

    // A frame of the ring: handed on unless the bridge handed it on already.
    void handle_ring_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us);

private:
    struct frame_key {
        int64_t stamp_us;
        uint64_t digest;
        bool operator==(const frame_key& other) const
        {
            return stamp_us == other.stamp_us && digest == other.digest;
        }
    };
    static frame_key key_of(const uint8_t* frame, size_t captured_length, int64_t stamp_us);
    bool read_bridge();
    // A frame of the handle that the bridge already handed over.
    bool bridged_before(const uint8_t* frame, size_t captured_length, int64_t stamp_us);
    // Waits until frames are captured (true), the deadline passed or an
    // interrupt() came (false).
    bool wait_for_frames(int capture_fd, int64_t deadline_us);
    // One read of the capture handle, or of the bridge; false, logged, when
    // capturing failed.
    bool dispatch_ring(const log_sink& log);
    bool read_bridge_or_log(const log_sink& log);
    bool open_capture_handle(const log_sink& log);
    pcap_t* open_ring(const log_sink& log, link_framing& framing, std::string& link_type);
    void drop_waiting_frames();

    const local_route& route_;
    warm_start& warm_;
    const bool& filter_;
    frame_sink on_frame_;
    link_framing framing_ = link_framing::ethernet;
    std::string link_type_;  // libpcap's name for it
    // Guards capture_ between the trace thread, which opens, closes and sends
    // through it, and interrupt().
    std::mutex capture_lock_;
    pcap_t* capture_ = nullptr;
    // interrupt() writes it, so that a read waiting for frames returns.
    int wake_fd_ = -1;
    // The bridge of the first trace, and the frames it handed over that the
    // capture handle also holds.
    capture_bridge bridge_;
    bool bridging_ = false;
    bool broken_loop_ = false;  // pcap_breakloop() ended the last read
    std::vector<frame_key> bridged_;
    int64_t last_bridged_us_ = 0;
};
