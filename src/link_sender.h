// How the libpcap prober's probes leave: the device's and the gateway's
// hardware addresses, the sockets that send (frames on Ethernet, bare IP
// packets on a tunnel), the Ethernet framing, and the one rule for where a
// destination's frames go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture_source.h"
#include "local_route.h"

class link_sender {
public:
    using log_sink = prober::log_sink;

    link_sender(local_route& route, capture_source& capture) : route_(route), capture_(capture) {}
    link_sender(const link_sender&) = delete;
    link_sender& operator=(const link_sender&) = delete;

    bool is_open() const { return opened_; }
    // Sets the link up: the hardware addresses, the gateway, the sockets.
    void open(const log_sink& log);
    // The link set up ahead of its first burst, its lines held for that
    // burst.
    void open_ahead();
    // The warm start's part: the link set up ahead, on an IPv4 Ethernet
    // link whose capture is open and whose gateway is in the neighbour
    // table already (nothing is sent).
    void open_ahead_if_known();
    // The link of a burst: set up now when it is not yet, and the held
    // lines of one set up ahead logged.
    void take(const log_sink& log);
    // Whether lines of a link set up ahead wait for their burst.
    bool holds_lines() const { return !held_log_.empty(); }

    enum class next_hop_kind { gateway, on_link, none };
    // The one rule for every target: the hardware address in `mac` that
    // frames towards `destination` go to, the gateway's or, on the link,
    // the destination's own. Over IPv6 `gateway6` is the gateway of the
    // destination's route (not v6: none). `none`, logged, when the one
    // asked does not answer; a link without Ethernet has one way out.
    next_hop_kind next_hop(const ip_address& destination, const ip_address& gateway6,
                           uint8_t mac[6], const log_sink& log);
    // Sends one probe's IP packet to `mac` (ignored without Ethernet);
    // `handed_over_us` is the clock read just before it was handed over.
    bool send(const uint8_t mac[6], const uint8_t* packet, size_t length,
              int64_t& handed_over_us, const log_sink& log);

    void close();
    // The descriptors held, for their release after the program's exit.
    std::vector<int> descriptors() const { return {frame_sender_, ip_sender_}; }

    // A MAC address in a log line: `format` takes its six bytes.
    static wxString mac_text(const char* format, const uint8_t mac[6]);

private:
    void open_ethernet_link(const log_sink& log);
    void open_ip_link(const log_sink& log);
    void open_ethernet_link6(const log_sink& log);
    void open_frame_socket(const log_sink& log);
    bool neighbour_of(const ip_address& address, uint8_t mac[6]);
    bool send_packet(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                     const log_sink& log);

    local_route& route_;
    capture_source& capture_;
    bool opened_ = false;
    uint8_t own_mac_[6] = {};
    uint8_t gateway_mac_[6] = {};
    // Sends the bare IP packets of a link without Ethernet header.
    int ip_sender_ = -1;
    int ip_sender_index_ = 0;
    // Sends the Ethernet frames, so that the capture handle sees them
    // leave; -1: they go through the capture handle.
    int frame_sender_ = -1;
    int frame_sender_index_ = 0;
    // Log lines of a link set up ahead of its first burst.
    std::vector<wxString> held_log_;
};
