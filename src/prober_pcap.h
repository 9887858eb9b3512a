// The prober of hand-built frames through libpcap: it finds the local
// address and device, learns the own and the gateway's MAC address on an
// Ethernet link (a tunnel link takes bare IP packets), keeps its capture
// and sending handles from one trace to the next while the route stays the
// same, and matches captured frames to its probes.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_bridge_linux.h"
#include "link_framing.h"
#include "prober.h"
#include "probe_constants.h"
#include "probe_ledger.h"
#include "prober_udp.h"

class prober_pcap : public prober {
public:
    prober_pcap();
    ~prober_pcap() override;

    prober_pcap(const prober_pcap&) = delete;
    prober_pcap& operator=(const prober_pcap&) = delete;

    bool prepare(const log_sink& log) override;
    std::string local_address() const override;
    std::string source_address() const override;
    std::vector<own_network> own_networks() const override;
    bool has_route(const ip_address& destination) const override;
    bool open(const ip_address& destination, uint16_t port, const log_sink& log) override;
    bool may_send(const log_sink& log) override;
    void send(const probe_list& list, const log_sink& log) override;
    bool sends_flows() const override { return true; }
    bool sends_udp() const override { return true; }
    bool sends_sizes() const override { return true; }
    int link_mtu() const override;  // prober_pcap_sized.cpp
    bool receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink& log) override;
    void interrupt() override;
    void release_after_exit() override;
    // prober_pcap_targets.cpp
    bool add_target(const ip_address& destination, uint16_t port, const log_sink& log) override;

    // Starts what prepare() does on a thread of its own, and behind it the
    // opening of the capture, while the program goes on starting: prepare()
    // then waits only for the address and the device, open() for the rest.
    // The log lines wait for prepare(), in their order.
    void prepare_early();
    // The set-up of the link that the first burst would do (the device's
    // and the gateway's hardware addresses, the socket that sends), done
    // ahead of it; its log lines wait for that burst, where they belong.
    // Nothing is sent: a gateway missing from the neighbour table is left
    // for the burst to ask for. Only on an IPv4 Ethernet link whose capture
    // is open.
    void set_up_link_early();

    // Bytes kept of each captured frame: an ICMP error's quote padded to
    // 128 bytes and the interface and label objects after it.
    static constexpr int capture_snapshot_length = 512;

    // Whether the capture handle keeps only frames that can be answers (a
    // kernel filter); off only to measure what the filter saves. Read when
    // the capture handle is opened.
    bool capture_filter = true;

    // Hands over the answers already captured, without waiting (the probe
    // helper waits on capture_fd() itself). False when capturing failed.
    bool receive_waiting(const answer_sink& on_answer, const log_sink& log);
    // A descriptor that polls readable when frames wait; -1 without capture.
    int capture_fd();
    // Sends only the probes of hops first..last (1..29 by default).
    void limit_hops(int first, int last)
    {
        first_sent_ = first;
        last_sent_ = last;
    }
    // Called for every captured frame of a receive(): the handle's (which
    // may have come through the bridge already) and the bridge's. `at_tap`:
    // stamped as it passed the device, not when the bridge read it.
    void handle_ring_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us);
    void handle_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us,
                      bool at_tap);

private:
    struct link {
        bool opened = false;
        uint8_t own_mac[6] = {};
        uint8_t gateway_mac[6] = {};
        // Sends the bare IP packets of a link without Ethernet header.
        int ip_sender = -1;
        int ip_sender_index = 0;
        // Sends the Ethernet frames, so that the capture handle sees them
        // leave; -1: they go through the capture handle.
        int frame_sender = -1;
        int frame_sender_index = 0;
    };
    // Which probes of a round have their send time from the capture: the
    // kernel's stamp of the frame leaving, on the clock that stamps the
    // answers. The others keep the clock reading taken before the send.
    struct send_stamps {
        bool tcp[hop_capacity] = {};
        bool echo[hop_capacity] = {};
    };

    // prober_pcap_bridge.cpp: the first milliseconds' capture, while the
    // ring of the capture handle is set up on the early thread.
    struct frame_key {
        int64_t stamp_us;
        uint64_t digest;
        bool operator==(const frame_key& other) const
        {
            return stamp_us == other.stamp_us && digest == other.digest;
        }
    };
    static frame_key key_of(const uint8_t* frame, size_t captured_length, int64_t stamp_us);
    bool open_bridge_early();
    // Waits until the early thread has set up what a first trace needs
    // before it may send: the bridge and the link, or all of it.
    void wait_for_early_stage();
    void mark_early_staged();
    // Once the early thread has the capture handle, the bridge hands over
    // to it: what the bridge holds is read, then it is silenced. At open()
    // a bridge whose ring failed stops too, so that open() says why.
    void take_ring_if_ready(bool opening);
    bool read_bridge();
    // A frame of the handle that the bridge already handed over.
    bool bridged_before(const uint8_t* frame, size_t captured_length, int64_t stamp_us);
    int active_capture_fd();

    bool select_capture_device(const log_sink& log);
    // prepare() itself; `capture_early`: whether the capture may be opened
    // ahead of the first trace.
    bool find_device(const log_sink& log, bool& capture_early);
    void open_capture_early();
    // Waits for prepare_early()'s thread to end.
    void finish_early();
    // Waits until frames are captured (true), the deadline passed or an
    // interrupt() came (false).
    bool wait_for_frames(int capture_fd, int64_t deadline_us);
    // One read of the capture handle, or of the bridge; false, logged, when
    // capturing failed.
    bool dispatch_ring(const log_sink& log);
    bool read_bridge_or_log(const log_sink& log);
    bool route_changed();
    void close_handles();
    bool open_capture_handle(const log_sink& log);
    pcap_t* open_ring(const log_sink& log, link_framing& framing, std::string& link_type);
    void drop_waiting_frames();
    void open_link(const log_sink& log);
    // The link set up ahead of its first burst, its lines held for that
    // burst.
    void open_link_ahead();
    // The link of a burst: set up now when it is not yet, and the held
    // lines of one set up ahead logged.
    void take_link(const log_sink& log);
    void open_ethernet_link(const log_sink& log);
    void open_ip_link(const log_sink& log);
    // The trace's destination: its frames go to next_hop_mac_ (a
    // destination on the link is logged with its hardware address).
    bool aim_frames(const log_sink& log);
    enum class next_hop_kind { gateway, on_link, none };
    // The one rule for every target: the hardware address in `mac` that
    // frames towards `destination` go to, the gateway's or, on the link,
    // the destination's own. Over IPv6 `gateway6` is the gateway of the
    // destination's route (not v6: none). `none`, logged, when the one
    // asked does not answer; a link without Ethernet has one way out.
    next_hop_kind next_hop(const ip_address& destination, const ip_address& gateway6,
                           uint8_t mac[6], const log_sink& log);
    bool send_frame(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                    const log_sink& log);
    // The one-shot burst's probes at the hops marked (prober_pcap.cpp), a
    // round of target 0 or another target (prober_pcap_targets.cpp), a
    // discovery's flows (prober_pcap_flows.cpp).
    void send_burst(const hop_set& tcp, const hop_set& icmp, const log_sink& log);
    void send_round(int round, probe_kinds kinds, const log_sink& log);
    void send_target_round(int target, int round, const hop_set& tcp, const hop_set& icmp,
                           const log_sink& log);
    void send_flows(const std::vector<flow_probe>& probes, const log_sink& log);
    // Probes grown to their size, each round of target 0 opened as
    // send_round opens it (prober_pcap_sized.cpp).
    void send_sized(const probe_list& list, const log_sink& log);
    // Sends the probes of one round, noting when each left.
    void send_probes(int round, probe_kinds kinds, int64_t* tcp_times, int64_t* echo_times,
                     const log_sink& log);
    template <class burst_type>
    void send_each(burst_type burst, probe_kinds kinds, int64_t* tcp_times, int64_t* echo_times,
                   const log_sink& log);
    // prober_pcap_flows.cpp
    template <class burst_type>
    void send_flow_probe(burst_type burst, int ttl, uint16_t flow, const log_sink& log);
    // A discovery's answer timed from its own flow's probe; false for one
    // that answers no probe sent.
    bool time_flow_answer(reply& answer, int64_t timestamp_us);
    void note_accepted(const reply& answer);
    match_context context_for_frames() const;
    // A captured frame that is one of our probes leaving; false otherwise.
    // Its stamp becomes the probe's send time only if taken at the tap.
    bool note_sent(const match_context& context, const uint8_t* frame, size_t captured_length,
                   int64_t timestamp_us, bool at_tap);
    send_stamps& stamps_of(int round) { return repeating_ ? round_stamps_[round % round_window] : stamps_; }
    void note_clock_timed(const reply& answer);
    // An answer timed from its probe's clock reading: the first of a trace
    // is logged.
    void note_clock_timed(int hop);
    void open_frame_sender_for_link(const log_sink& log);
    bool send_packet(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                     const log_sink& log);

    // Targets 1 and up of a trace of several (target 0 is the one opened),
    // always in rounds.
    struct other_target {
        ip_address destination;
        uint16_t port = default_destination_port;
        uint8_t next_hop_mac[6] = {};
        round_probes rounds[round_window];
        send_stamps stamps[round_window];
    };
    match_context context_of(const other_target& target) const;
    // A frame of one of targets 1 and up: its probe leaving (stamped) or an
    // answer (handed over); false when it is neither.
    bool handle_other_targets(const uint8_t* frame, size_t captured_length, int64_t timestamp_us);
    // Over IPv6 a target must leave by the route of the others; false,
    // logged, if not. Its gateway in `gateway`.
    bool route_beside_others6(const ip_address& destination, ip_address& gateway,
                              const log_sink& log);

    void set_local_address(const std::string& dotted);
    // A MAC address in a log line: `format` takes its six bytes.
    static wxString mac_text(const char* format, const uint8_t mac[6]);

    // IPv6 (prober_pcap_ipv6.cpp): the source address and route of an IPv6
    // destination; the handles are set up again when they were opened for
    // the other family or another route.
    bool choose_ipv6_route(const ip_address& destination, const log_sink& log);
    bool choose_ipv4_device(const ip_address& destination, const log_sink& log);
    void open_ethernet_link6(const log_sink& log);
    bool neighbour_of(const ip_address& address, uint8_t mac[6]);
    void leave_ipv6();
    ip_address local_ip() const;

    std::string local_address_;
    uint32_t local_value_ = 0;  // the same in network byte order
    std::string device_;
    // The capture handle's link-layer header; set when it is opened.
    link_framing framing_ = link_framing::ethernet;
    std::string link_type_;  // libpcap's name for it
    uint32_t gateway_ = 0;  // default gateway when the link was set up
    link link_;
    // Log lines of a link set up ahead of its first burst.
    std::vector<wxString> link_log_;
    // The device that carries the IPv4 local address; an IPv6 trace may
    // capture on another one.
    std::string device4_;
    // The IPv6 address found at start-up on a machine without IPv4.
    ip_address start6_;
    // The family the handles and link were set up for, and the IPv6 route.
    bool ipv6_ = false;
    ip_address source6_;
    ip_address gateway6_;  // not v6: the destination is on the link

    // Guards capture_ between the trace thread, which opens, closes and sends
    // through it, and interrupt().
    std::mutex capture_lock_;
    pcap_t* capture_ = nullptr;
    // interrupt() writes it, so that a receive() waiting for frames returns.
    int wake_fd_ = -1;

    // The trace under way.
    ip_address destination_;
    uint16_t destination_port_ = default_destination_port;
    first_answers first_;  // of a one-shot trace; a round keeps its own
    // Where this burst's frames go: the gateway, or a destination on the
    // link itself.
    uint8_t next_hop_mac_[6] = {};
    int64_t burst_start_us_ = 0;
    // When each probe was handed over, at index hop: answers are timed from
    // their own probe (an echo probe leaves up to a millisecond after the
    // TCP probe of the same hop).
    int64_t tcp_send_times_[hop_capacity] = {};
    int64_t echo_send_times_[hop_capacity] = {};
    // A trace of several rounds: the rounds still matched, round r at
    // r % round_window.
    bool repeating_ = false;
    round_probes rounds_[round_window];
    send_stamps stamps_;
    send_stamps round_stamps_[round_window];
    // Discovery: answers are matched with their flow (prober_pcap_flows.cpp)
    // and timed from their own probe, kept in the ledger by flow and TTL.
    bool flows_ = false;
    probe_ledger flow_ledger_;
    // Answers of this trace timed from a probe's clock reading.
    int clock_timed_ = 0;
    const answer_sink* on_answer_ = nullptr;
    const log_sink* log_ = nullptr;
    // prepare_early(): its thread, and what prepare() hands over once the
    // address and device are known.
    std::thread early_;
    std::mutex early_join_lock_;  // the engine's and the trace thread's calls
    bool early_pending_ = false;  // prepare() has not taken its result yet
    std::mutex early_lock_;
    std::condition_variable early_found_;
    bool early_prepared_ = false;
    bool early_staged_ = false;  // the bridge and link are set up, or will not be
    std::atomic<bool> early_done_{false};
    bool early_ready_ = false;
    std::vector<wxString> early_log_;
    // The bridge of the first trace, and the frames it handed over that the
    // capture handle also holds.
    capture_bridge bridge_;
    bool bridging_ = false;
    bool broken_loop_ = false;  // pcap_breakloop() ended the last read
    std::vector<frame_key> bridged_;
    int64_t last_bridged_us_ = 0;
    int first_sent_ = first_hop;
    int last_sent_ = last_hop;
    // The hops of the round being sent, when not all of them.
    const hop_set* tcp_hops_ = nullptr;
    const hop_set* icmp_hops_ = nullptr;
    std::vector<other_target> others_;
    // The UDP kind (prober_pcap_udp.cpp).
    void send_udp(const probe_list& list, const log_sink& log);
    udp_probes udp_;
};
