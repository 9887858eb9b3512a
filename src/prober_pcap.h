// The prober of hand-built frames through libpcap: it finds the local
// address and device, learns the own and the gateway's MAC address on an
// Ethernet link (a tunnel link takes bare IP packets), keeps its capture
// and sending handles from one trace to the next while the route stays the
// same, and matches captured frames to its probes. Its collaborators: the
// local route, the capture source, the link sender and the warm start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_source.h"
#include "link_sender.h"
#include "local_route.h"
#include "prober.h"
#include "probe_constants.h"
#include "probe_ledger.h"
#include "warm_start.h"

class prober_pcap : public prober {
public:
    prober_pcap();
    ~prober_pcap() override;

    prober_pcap(const prober_pcap&) = delete;
    prober_pcap& operator=(const prober_pcap&) = delete;

    bool prepare(const log_sink& log) override;
    std::string local_address() const override { return route_.local_address(); }
    std::string source_address() const override { return route_.source_address(); }
    std::vector<own_network> own_networks() const override;
    bool has_route(const ip_address& destination) const override;
    bool open(const ip_address& destination, uint16_t port, const log_sink& log) override;
    bool may_send(const log_sink& log) override;
    void send(const probe_list& list, const log_sink& log) override;
    bool sends_flows() const override { return true; }
    bool receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink& log) override;
    void interrupt() override { capture_.interrupt(); }
    void release_after_exit() override;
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
    void set_up_link_early() { link_.open_ahead_if_known(); }

    // Whether the capture handle keeps only frames that can be answers (a
    // kernel filter); off only to measure what the filter saves. Read when
    // the capture handle is opened.
    bool capture_filter = true;

    // Hands over the answers already captured, without waiting (the probe
    // helper waits on capture_fd() itself). False when capturing failed.
    bool receive_waiting(const answer_sink& on_answer, const log_sink& log);
    // A descriptor that polls readable when frames wait; -1 without capture.
    int capture_fd() { return capture_.fd(); }
    // Sends only the probes of hops first..last (1..29 by default).
    void limit_hops(int first, int last)
    {
        first_sent_ = first;
        last_sent_ = last;
    }
    // Called for every captured frame of a receive(): the handle's (which
    // the bridge has not handed over already) and the bridge's. `at_tap`:
    // stamped as it passed the device, not when the bridge read it.
    void handle_frame(const uint8_t* frame, size_t captured_length, int64_t timestamp_us,
                      bool at_tap);

private:
    // Which probes of a round have their send time from the capture: the
    // kernel's stamp of the frame leaving, on the clock that stamps the
    // answers. The others keep the clock reading taken before the send.
    struct send_stamps {
        bool tcp[hop_capacity] = {};
        bool echo[hop_capacity] = {};
    };

    void close_handles();
    // The trace's destination: its frames go to next_hop_mac_ (a
    // destination on the link is logged with its hardware address).
    bool aim_frames(const log_sink& log);
    bool send_frame(const uint8_t* packet, size_t length, int64_t& handed_over_us,
                    const log_sink& log)
    {
        return link_.send(next_hop_mac_, packet, length, handed_over_us, log);
    }
    // The one-shot burst's probes at the hops marked (prober_pcap.cpp), a
    // round of target 0 or another target (prober_pcap_targets.cpp), a
    // discovery's flows (prober_pcap_flows.cpp).
    void send_burst(const hop_set& tcp, const hop_set& icmp, const log_sink& log);
    void send_round(int round, probe_kinds kinds, const log_sink& log);
    void send_target_round(int target, int round, const hop_set& tcp, const hop_set& icmp,
                           const log_sink& log);
    void send_flows(const std::vector<flow_probe>& probes, const log_sink& log);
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

    warm_start warm_;
    local_route route_;
    capture_source capture_;
    link_sender link_;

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
    int first_sent_ = first_hop;
    int last_sent_ = last_hop;
    // The hops of the round being sent, when not all of them.
    const hop_set* tcp_hops_ = nullptr;
    const hop_set* icmp_hops_ = nullptr;
    std::vector<other_target> others_;
};
