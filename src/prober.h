// The engine's one way to the network: it asks a prober to send a list of
// probes and to hand back the answers it matched, each with the capture
// timestamp of its frame. Implementations: prober_pcap (raw Ethernet frames
// through libpcap), the probe helper's client and, in tests, a scripted
// prober that replays answers. One trace at a time: open, may_send, send,
// then receive until the trace stops; interrupt is the only call from
// another thread. A trace of several rounds sends a list for each round.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "destination_check.h"
#include "discovery_strategy.h"
#include "probe_list.h"
#include "reply.h"
#include "steady_time.h"

class prober {
public:
    using log_sink = std::function<void(const wxString&)>;
    // An accepted answer; its rtt is measured from its own probe's send time
    // to the capture timestamp.
    using answer_sink = std::function<void(const reply&, int64_t capture_us)>;

    virtual ~prober() = default;

    // Finds the local address and the device that carries it, once, when the
    // engine is built. False (with its log lines) when no trace can run.
    virtual bool prepare(const log_sink& log) = 0;
    // Dotted local address the probes leave from; on a machine without IPv4
    // its IPv6 address; empty when unknown.
    virtual std::string local_address() const = 0;
    // After open: the address the trace's probes leave from (the local
    // IPv6 address the kernel chose for an IPv6 destination).
    virtual std::string source_address() const { return local_address(); }
    // After prepare: empty when sending and capturing are allowed, else the
    // command that gives the rights.
    virtual std::string rights_fix() const { return std::string(); }
    // Any thread: this machine's addresses and their networks, as they are
    // now (a trace to one of them, or to a network's broadcast, is refused).
    virtual std::vector<own_network> own_networks() const = 0;
    // Any thread: whether this machine has a route towards destination now
    // (a name with addresses of both families is traced over the one that
    // has, and a destination without one is refused).
    virtual bool has_route(const ip_address& destination) const = 0;

    // Opens, or keeps from the last trace, what a trace to `destination`
    // needs to capture its answers (its family is the trace's); the trace's
    // TCP probes go to `port`. Every trace logs the same lines whether the
    // capture was kept or opened anew.
    virtual bool open(const ip_address& destination, uint16_t port, const log_sink& log) = 0;
    // Whether the process holds the rights to send; false, logged, if not.
    virtual bool may_send(const log_sink& log) = 0;
    // Sends exactly the probes of the list; those of one target and round
    // leave in the burst's order (TCP SYN at hops 1..29, then ICMP echo). A
    // one-shot burst is burst_list(). Rounds (1 and up) carry their round on
    // the wire; from a list of rounds on, answers are matched to the last
    // round_window rounds of each target sent and handed over with their
    // round, and each round accepts one TCP answer, one echo reply and one
    // unreachable of each kind. A discovery's flows (its TCP probes of each
    // flow and TTL) hand their answers over with their flow, every one that
    // answers a probe sent.
    virtual void send(const probe_list& list, const log_sink& log) = 0;
    // Whether lists of flows can be sent here.
    virtual bool sends_flows() const { return false; }
    // Whether a list's UDP probes (probe_list::udp_port) are sent here.
    virtual bool sends_udp() const { return false; }
    // Whether probes grown beyond their bare size (probe_id::size) can be
    // sent here.
    virtual bool sends_sizes() const { return false; }
    // After open: the largest packet the link the probes leave by carries;
    // 0 when unknown.
    virtual int link_mtu() const { return 0; }
    // Hands over the answers captured until deadline_us (steady_us(), the
    // steady clock) or until interrupt(). False when capturing failed
    // (logged).
    virtual bool receive(int64_t deadline_us, const answer_sink& on_answer,
                         const log_sink& log) = 0;
    // Several targets through the one capture, in rounds: open() sets up
    // target 0, and each add_target the next one (1, 2, ...), of the same
    // family and route; false, logged, for one that cannot be added. The
    // probes of all targets carry the same numbers: the answers are told
    // apart by the destination they quote or come from, and name it in
    // reply::target.
    virtual bool add_target(const ip_address& destination, uint16_t port, const log_sink& log)
    {
        (void)destination;
        (void)port;
        log("This prober traces one destination at a time");
        return false;
    }
    // Any thread: makes a receive() under way return soon.
    virtual void interrupt() = 0;
    // As the program ends, after the last trace: the sockets this prober
    // holds are let go by a process of their own once this one has ended,
    // so that the program's exit does not wait for their release.
    virtual void release_after_exit() {}
};
