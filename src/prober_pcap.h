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
#include "ledger_rounds.h"
#include "link_sender.h"
#include "local_route.h"
#include "prober.h"
#include "probe_constants.h"
#include "probe_ledger.h"
#include "prober_udp.h"
#include "target_index.h"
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
    bool sends_udp() const override { return true; }
    bool sends_sizes() const override { return true; }
    int link_mtu() const override;  // prober_pcap_sized.cpp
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
    // One target of the trace: 0 is the one open() set up, 1 and up those
    // of add_target, all on the one capture, link and route. The frames of
    // target 0 find their next hop with each send, as the trace's
    // destination; those of a target added find it once.
    struct target_entry {
        ip_address destination;
        uint16_t port = default_destination_port;
        uint8_t next_hop_mac[6] = {};
        bool next_hop_kept = false;
    };

    void close_handles();
    // Where the target's frames go (a destination on the link is logged
    // with its hardware address); false, logged, when nowhere.
    bool aim_frames(target_entry& to, const log_sink& log);
    // The probes of one target and round at the hops marked (one-shot
    // burst, rounds), and a discovery's flows (prober_pcap_flows.cpp), each
    // noted in the ledger as it leaves.
    void send_round(const round_hops& hops, const log_sink& log);
    template <class burst_type>
    void send_each(burst_type burst, const round_hops& hops, const uint8_t* mac,
                   const log_sink& log);
    void send_flows(const std::vector<flow_probe>& probes, const log_sink& log);
    // A list of rounds with probes of flows 1 and up (a watch of every
    // branch) sends those here and leaves the rest, of flow 0, to send_round.
    static bool has_flows(const probe_list& list);
    probe_list send_round_flows(const probe_list& list, const log_sink& log);
    template <class burst_type>
    void send_flow_probe(burst_type burst, const probe_id& probe, const uint8_t* mac,
                         const log_sink& log);
    // Notes when a probe left; its answers are timed from then on.
    void note_send(const probe_id& probe, int64_t handed_over_us);

    // prober_pcap_receive.cpp
    match_context context_of(size_t target, const ledger_rounds& rounds) const;
    // A captured frame that is one of the target's probes leaving; false
    // otherwise. Its stamp becomes the probe's send time only if taken at
    // the tap.
    bool note_sent(int target, const match_context& context, const uint8_t* frame,
                   size_t captured_length, int64_t timestamp_us, bool at_tap);
    // An answer timed from its own probe in the ledger, and noted there;
    // false (counted, the first of a trace logged) when it answers no probe
    // on record.
    bool time_answer(reply& answer, int target, int64_t timestamp_us);

    warm_start warm_;
    local_route route_;
    capture_source capture_;
    link_sender link_;

    // The trace under way: its targets, and every probe sent to them.
    std::vector<target_entry> targets_;
    // The targets by destination, for the frames to find theirs.
    target_index index_;
    probe_ledger ledger_;
    int64_t burst_start_us_ = 0;
    // How answers are matched: a one-shot burst's (round 1 of target 0),
    // rounds of each target, or a discovery's flows.
    bool repeating_ = false;
    bool flows_ = false;
    // Answers of this trace timed from a probe's clock reading, those that
    // answered no probe on record, and those of rounds no longer kept.
    int clock_timed_ = 0;
    int unmatched_ = 0;
    int rounds_missed_ = 0;
    const answer_sink* on_answer_ = nullptr;
    const log_sink* log_ = nullptr;
    int first_sent_ = first_hop;
    int last_sent_ = last_hop;
    // Probes grown to their size, each a TCP probe of target 0 noted in the
    // ledger as any round's (prober_pcap_sized.cpp).
    void send_sized(const probe_list& list, const log_sink& log);
    // The UDP kind (prober_pcap_udp.cpp): the list's UDP probes, after its
    // others, towards the next hop those found.
    void send_udp(const probe_list& list, const log_sink& log);
    udp_probes udp_;
};
