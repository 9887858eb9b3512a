// pathfinch: the trace engine. It owns the prober, the trace session and
// the lookups. Each trace runs on a joinable trace thread of its own, which
// resolves the destination, sends the probe burst and receives the answers;
// a bounded pool looks up each answering address once per trace. Whatever
// those threads report reaches the engine's inbox and is applied to the
// session on the event loop's thread, where the front end hears of it
// through its session_listener.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "asn_db.h"
#include "discovery_strategy.h"
#include "hop_record.h"
#include "measurement_strategy.h"
#include "probe_pacer.h"
#include "prober.h"
#include "target_schedule.h"
#include "session_listener.h"
#include "trace_report.h"
#include "trace_session.h"

class lookup_pool;

class pathfinch : public wxThreadHelper {
public:
    // Without a prober, the engine sends raw frames through libpcap.
    explicit pathfinch(session_listener* listener, std::unique_ptr<prober> probes = nullptr);
    ~pathfinch() override;

    pathfinch(const pathfinch&) = delete;
    pathfinch& operator=(const pathfinch&) = delete;

    // Any thread.
    void post_log_line(wxString text);

    // Event loop thread.
    bool start_trace(wxString host);
    // Traces several hosts at once, each a target with a session of its
    // own, through the one prober: hosts[0] is session(), the others
    // session(1), session(2)... A trace of several rounds shares their
    // routers (target_schedule); a one-shot trace sends every target's burst.
    bool start_traces(const std::vector<wxString>& hosts);
    int target_count() const { return 1 + static_cast<int>(other_sessions.size()); }
    const trace_session& session(int target) const
    {
        return target <= 0 ? session_ : other_sessions[target - 1];
    }
    void stop_trace();
    bool is_tracing();
    unsigned current_trace() const { return trace_number; }
    const trace_session& session() const { return session_; }
    // Lent to the local machine's location when its own address is private.
    void set_public_address(const wxString& address) { public_address = address; }
    // Whether answering addresses are looked up (on by default).
    void set_lookups(bool on) { lookups = on; }
    // How an address is looked up (a name, whois and owner by default); set
    // before the first trace.
    using lookup_job = std::function<hop_record(const wxString&, const std::atomic<bool>&)>;
    void set_lookup(lookup_job job);
    // Lookups of the current trace that have not reported yet.
    int pending_lookups() const { return pending; }
    // Lookups the current trace started.
    int started_lookups() const { return started_lookups_; }
    // Lookup threads started so far; they stay for the engine's life.
    size_t lookup_threads_started() const;
    // Lookups at once: each mostly waits on a name server or a whois server.
    static constexpr size_t max_lookup_threads = 8;
    // Applies what the threads reported so far, at once (the engine also
    // does it by itself from the event loop).
    void apply_reports();
    // Reports of the threads that wait in the inbox to be applied.
    size_t queued_reports() const;
    // How many may wait: beyond it the trace thread waits for the event
    // loop to apply them (so its rounds start late) instead of the inbox
    // growing for as long as the loop is behind.
    static constexpr size_t default_inbox_limit = 16384;
    void set_inbox_limit(size_t limit) { inbox_limit_ = std::max<size_t>(1, limit); }
    // Rounds of the traces started from now on: 1 (the default) sends one
    // burst and receives until stop_trace; N > 1 sends N rounds, one every
    // `interval` seconds (held to 0.1 .. 60), and ends the trace thread once
    // the last round closed; 0 sends rounds until stop_trace.
    void set_rounds(int rounds, double interval = default_round_interval);
    int rounds() const { return rounds_; }
    double round_interval() const { return interval_; }
    // Whether the traces started from now on discover every branch of the
    // equal-cost paths on the way (IPv4), instead of one burst or rounds;
    // such a trace ends by itself once every hop was tried with enough flows.
    void set_multipath(bool on) { multipath_ = on; }
    bool multipath() const { return multipath_; }
    // How sure a multipath discovery is, per hop, that no router is left
    // unseen before it stops there (0.5 to 0.9999; default_multipath_confidence by default).
    void set_multipath_confidence(double confidence) { confidence_ = confidence; }
    // Whether the traces started from now on go on, once the one-shot
    // trace knows the path, to search the largest packet that reaches the
    // destination and the hop where larger ones stop (mtu_run.cpp); such a
    // trace ends by itself once the search is done.
    void set_path_mtu(bool on) { path_mtu_ = on; }
    bool path_mtu() const { return path_mtu_; }
    // The probes the current or last discovery sent.
    int probes_sent() const { return probes_sent_; }
    // The TCP port of the traces started from now on (80 by default).
    void set_port(uint16_t port) { port_ = port; }
    uint16_t port() const { return port_; }
    // The port of a UDP probe at every TTL beside the others; 0: none.
    void set_udp_port(uint16_t port) { udp_port_ = port; }
    // Probes a second that a trace sends at most, over all its targets:
    // every measurement's lists leave through one token bucket (a round's
    // probes of one target leave together, and a list larger than a
    // second's worth leaves once the bucket is full, as the one-shot burst
    // always does at the start). Held to 1 .. max_probe_rate, what the
    // probe helper sends at most.
    void set_max_pps(int rate) { max_pps_ = probe_rate_in_range(rate); }

    // Called on the event loop's thread with the resolved destination's
    // dotted text, before any hop of the trace changes.
    std::function<void(const wxString&)> on_destination;
    // Called with each report as it was applied to the session: the log
    // lines and every report of the current trace (a trace file keeps them).
    std::function<void(const trace_report&)> on_applied;
    // Called (inside start_trace) when the host text is empty, so that the
    // window can tell the user.
    std::function<void()> on_empty_hostname;
    bool ready = true;
    // Dotted, or on a machine without IPv4 its IPv6 address (46 bytes hold
    // the longest IPv6 text).
    char local_address[46] = {};
    wxString hostname;
    ip_address destination;
    // The address family of the traces started from now on: 0 takes IPv4
    // when the name has an IPv4 address and IPv6 otherwise; 4 or 6 force one.
    int family = 0;
    // The prober the engine was built with, for its own settings.
    prober& probes() { return *prober_; }

protected:
    wxThread::ExitCode Entry() override;

private:
    using report = trace_report;

    // Trace thread.
    bool resolve_destination(const wxString& host);
    bool resolve_name(const std::string& name);
    // Refuses, logged, a destination that no trace can mean anything for.
    bool refuse_destination();
    trace_end run_trace();
    // measurement_loop.cpp: the one loop that carries out every measurement.
    trace_end run_measurement(measurement_strategy& strategy, const prober::log_sink& log);
    // Sends `list` once the pacing lets it leave, receiving meanwhile.
    bool send_paced(measurement_strategy& strategy, const probe_list& list,
                    const prober::log_sink& log);
    bool receive_until(measurement_strategy& strategy, int64_t until_us,
                       const prober::log_sink& log);
    // Posts what the strategy reports; false when a target could not be
    // opened.
    bool post_events(measurement_strategy& strategy, const prober::log_sink& log);
    // A multipath discovery of each of `live`, one after the other.
    std::unique_ptr<measurement_strategy> discoveries(const std::vector<int>& live);
    // mtu_run.cpp: the one-shot trace, then the path MTU search.
    trace_end run_path_mtu(const prober::log_sink& log);
    void post_ended(trace_end how);
    void post_local_row(int target = 0);
    void post_round(bool started, int round);
    void post_answer(const reply& answer, int64_t capture_us, int target = 0);
    // Several targets (pathfinch_targets.cpp).
    trace_end run_several();
    bool open_targets(const std::vector<ip_address>& addresses, std::vector<int>& live,
                      const prober::log_sink& log);
    void post_round_plan(int round, int target, const hop_set& skipped, const hop_set& shared);
    trace_session& session_of(int target)
    {
        return target <= 0 ? session_ : other_sessions[target - 1];
    }
    void post(report item);

    // Event loop thread.
    void apply(report& item);
    void finish_thread();
    void make_pool(lookup_job job);

    session_listener* listener;
    std::unique_ptr<prober> prober_;
    std::unique_ptr<lookup_pool> pool;
    trace_session session_;
    std::vector<trace_session> other_sessions;  // targets 1 and up
    // The hosts of targets 1 and up, as the trace thread's trace began.
    std::vector<wxString> other_hosts;
    // Trace thread: each target's resolved address.
    std::vector<ip_address> target_addresses;
    ip_address destination_of_target(int target) const
    {
        return target < static_cast<int>(target_addresses.size()) ? target_addresses[target]
                                                                  : destination;
    }
    // The target the trace thread resolves or refuses now.
    int resolving_target = 0;
    // Addresses looked up in this trace, once for all its targets.
    std::vector<wxString> looked_up;
    // The AS table, searched on the event loop's thread as answers apply.
    asn_db as_table;
    wxString public_address;
    bool lookups = true;
    int pending = 0;
    int started_lookups_ = 0;
    int rounds_ = 1;
    double interval_ = default_round_interval;
    uint16_t port_ = default_destination_port;
    std::atomic<int> max_pps_{1000};
    int trace_rounds = 1;  // rounds_, interval_ and port_ as the trace thread's trace began
    double trace_interval = default_round_interval;
    uint16_t trace_port = default_destination_port;
    uint16_t udp_port_ = 0;
    uint16_t trace_udp_port = 0;
    bool multipath_ = false;
    bool trace_multipath = false;
    bool path_mtu_ = false;
    bool trace_path_mtu = false;
    double confidence_ = default_multipath_confidence;
    double trace_confidence = default_multipath_confidence;
    std::atomic<int> probes_sent_{0};
    // The one pacing of every measurement's probes, as the trace began.
    std::unique_ptr<probe_pacer> pacer;
    std::chrono::steady_clock::time_point started;

    // Reports of the threads, applied in order on the event loop's thread.
    mutable std::mutex inbox_lock;
    std::deque<report> inbox;
    std::condition_variable inbox_room;
    std::atomic<size_t> inbox_limit_{default_inbox_limit};
    // The trace thread while it runs: the one poster that waits for room.
    std::thread::id trace_thread_id;
    bool apply_queued = false;
    wxEvtHandler relay;  // carries the call that applies them

    std::atomic<bool> stop_requested{false};
    bool thread_started = false;  // a thread was run and not yet joined
    std::atomic<unsigned> trace_number{0};
    unsigned trace = 0;  // number of the trace the trace thread runs
};
