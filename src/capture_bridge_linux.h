// A packet socket of our own that captures while libpcap's ring is being
// set up. Setting up a capture ring makes the kernel wait for an RCU grace
// period (15 to 40 ms on an idle machine), and a probe may leave only once
// something captures its answers. This socket has no ring: made without a
// protocol, filtered, then bound to the device, it captures at once, with
// the same kernel stamps as the ring. Ethernet devices only, where its
// frames are the ring's byte for byte.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class capture_bridge {
public:
    // `at_tap`: the stamp is the kernel's as the frame passed the device,
    // not the time it was read.
    using frame_handler =
        std::function<void(const uint8_t* frame, size_t length, int64_t stamp_us, bool at_tap)>;

    capture_bridge() = default;
    ~capture_bridge();
    capture_bridge(const capture_bridge&) = delete;
    capture_bridge& operator=(const capture_bridge&) = delete;

    // Captures the device's frames that `filter` keeps (a program compiled
    // for Ethernet framing). False with errno set when the device is not an
    // Ethernet device, the socket cannot be made, or the kernel does not
    // stamp frames yet (EAGAIN).
    bool open(const std::string& device, const bpf_program& filter);
    bool is_open() const { return capturing_; }
    // The socket, capturing or kept idle, for its release after exit.
    int fd() const { return fd_; }
    // Hands every frame waiting to `handler`, without waiting; false when
    // reading failed (the device went away).
    bool read_waiting(const frame_handler& handler);
    // Stops capturing at once: a filter that keeps nothing. Closing the
    // socket would wait for a grace period, so it stays open, idle, until
    // the bridge goes.
    void silence();
    void close();

private:
    int fd_ = -1;
    bool capturing_ = false;
};

// Whether the kernel stamps frames as they pass the devices' taps, waiting
// up to `patience_us` for it to switch stamping on. It does so only while
// some socket asks for stamps, and switches from a work queue, so a socket
// that has just asked may for a while get its frames unstamped. Told by a
// datagram to ourselves over loopback: stamped on its way in, it carries a
// time before the read that takes it; unstamped, the read's own.
bool kernel_stamps_frames(int patience_us);

// Whether `device` is an Ethernet device (the bridge captures only there).
bool is_ethernet_device(const std::string& device);
