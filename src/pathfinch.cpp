#include "pathfinch.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <wx/log.h>
#include <wx/time.h>

#include "decimal_text.h"
#include "destination_check.h"
#include "freed_memory_linux.h"
#include "geo_db.h"
#include "hop_lookup.h"
#include "lookup_pool.h"
#include "measurement_rules.h"
#include "mtu_strategy.h"
#include "name_lookup.h"
#include "probe_schedule.h"
#include "branch_watch_strategy.h"
#include "round_strategies.h"
#include "prober_pcap.h"
#include "reply.h"
#include "report_apply.h"

pathfinch::pathfinch(session_listener* listener_, std::unique_ptr<prober> probes)
    : wxThreadHelper(wxTHREAD_JOINABLE), listener(listener_),
      prober_(probes ? std::move(probes) : std::make_unique<prober_pcap>())
{
    make_pool([](const wxString& address, const std::atomic<bool>& cancelled) {
        return look_up_hop(address, &cancelled);
    });
    ready = prober_->prepare([this](const wxString& text) { post_log_line(text); });
    std::strncpy(local_address, prober_->local_address().c_str(), sizeof local_address - 1);
    wxString error;
    if (!as_table.open(asn_file_path(), error))
        post_log_line("No AS numbers: " + error);
}

pathfinch::~pathfinch()
{
    // The base class would kill a thread that still runs; a thread inside a
    // capture or a name lookup must be let to finish instead. The lookup
    // threads are joined before the inbox and its relay go.
    finish_thread();
    pool.reset();
}

void pathfinch::make_pool(lookup_job job)
{
    pool.reset();
    pool = std::make_unique<lookup_pool>(max_lookup_threads, std::move(job),
                                         [this](unsigned trace_of, hop_record result) {
                                             report item;
                                             item.kind = report::what::lookup;
                                             item.trace = trace_of;
                                             item.record = std::move(result);
                                             post(std::move(item));
                                         });
}

void pathfinch::set_lookup(lookup_job job) { make_pool(std::move(job)); }

void pathfinch::post(report item)
{
    bool queue_call = false;
    {
        std::unique_lock<std::mutex> lock(inbox_lock);
        // The event loop's thread posts too and would wait for itself; the
        // lookups post once per address and are joined at the end. A stop
        // lets the trace thread through, since the loop then joins it.
        if (std::this_thread::get_id() == trace_thread_id)
            inbox_room.wait(lock, [this] { return inbox.size() < inbox_limit_ || stop_requested; });
        inbox.push_back(std::move(item));
        queue_call = !apply_queued;
        apply_queued = true;
    }
    if (queue_call) relay.CallAfter([this] { apply_reports(); });
}

void pathfinch::post_log_line(wxString text)
{
    report item;
    item.text = text.Clone();
    post(std::move(item));
}

size_t pathfinch::lookup_threads_started() const
{
    return pool->threads();
}

void pathfinch::apply_reports()
{
    std::deque<report> taken;
    {
        std::lock_guard<std::mutex> lock(inbox_lock);
        taken.swap(inbox);
        apply_queued = false;
    }
    inbox_room.notify_all();
    // Only a loop that fell behind takes half the limit at once.
    const bool backlog = taken.size() >= inbox_limit_ / 2;
    for (report& item : taken) apply(item);
    if (!backlog) return;
    std::deque<report>().swap(taken);
    give_back_freed_memory();
}

size_t pathfinch::queued_reports() const
{
    std::lock_guard<std::mutex> lock(inbox_lock);
    return inbox.size();
}

void pathfinch::apply(report& item)
{
    // Reports of an earlier trace are dropped: the sessions are the current
    // trace's.
    if (item.kind != report::what::log && item.trace != session_.number()) return;
    if (item.kind == report::what::answer)
        item.elapsed_ms =
            std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                           .count() * 1e6) / 1000.0;
    if (item.kind == report::what::lookup) --pending;
    trace_session& session = session_of(item.target);
    report_hooks hooks;
    hooks.locate = [](const wxString& host) { return geo_lookup(host); };
    hooks.as_of = [this](const wxString& address) { return as_table.lookup(address); };
    hooks.interval = trace_interval;
    if (item.target == 0) hooks.on_destination = on_destination;
    if (target_count() > 1) hooks.of_target = " of " + session.destination();
    hooks.on_fresh_address = [this](const wxString& address) {
        if (!lookups) return;
        // The targets of one trace share their routers' lookups.
        if (target_count() > 1) {
            if (std::find(looked_up.begin(), looked_up.end(), address) != looked_up.end()) return;
            looked_up.push_back(address);
        }
        pool->submit(session_.number(), address);
        ++pending;
        ++started_lookups_;
    };
    if (item.kind == report::what::lookup) {
        // A router's lookup names it in every target whose path it is on.
        for (int target = 0; target < target_count(); ++target)
            apply_report(session_of(target), listener, item, hooks);
    } else {
        apply_report(session, listener, item, hooks);
    }
    if (on_applied) on_applied(item);
}

bool pathfinch::start_trace(wxString host) { return start_traces({host}); }

bool pathfinch::start_traces(const std::vector<wxString>& hosts)
{
    wxString host = hosts.empty() ? wxString() : hosts.front();
    const std::vector<wxString> others(hosts.begin() + (hosts.empty() ? 0 : 1), hosts.end());
    ++trace_number;
    session_ = trace_session(trace_number, public_address);
    session_.set_port(port_);
    session_.set_udp_port(udp_port_);
    other_sessions.assign(others.size(), trace_session(trace_number, public_address));
    for (trace_session& other : other_sessions) other.set_port(port_);
    looked_up.clear();
    pending = 0;
    started_lookups_ = 0;
    // Lookups of earlier traces would only be dropped when they report.
    pool->cancel_all_but(trace_number);
    host.Trim(true);
    std::string conflict = measurement_conflict(rounds_, multipath_, static_cast<int>(hosts.size()));
    if (conflict.empty())
        conflict = udp_conflict(udp_port_, multipath_, !others.empty(), prober_->sends_udp());
    if (conflict.empty() && path_mtu_)
        conflict = path_mtu_conflict(rounds_, multipath_, static_cast<int>(hosts.size()),
                                     prober_->sends_sizes());
    if (!conflict.empty()) {
        post_log_line("Cannot trace : " + wxString::FromUTF8(conflict));
        return false;
    }
    if (host.empty()) {
        if (on_empty_hostname) on_empty_hostname();
        post_log_line("Please specify a hostname");
        return false;
    }
    if (!ready) {
        post_log_line("Not yet ready");
        return false;
    }
    post_log_line(port_ == default_destination_port
                      ? wxString("Starting sniffer thread...\n")
                      : wxString::Format("Starting sniffer thread for TCP port %u...\n",
                                         unsigned(port_)));
    // A thread of an earlier trace that nobody stopped must end before its
    // object is replaced: the base class would kill it in the middle of a
    // capture.
    finish_thread();
    stop_requested = false;
    hostname = host;
    trace = trace_number;
    other_hosts = others;
    trace_rounds = rounds_;
    trace_interval = interval_;
    trace_port = port_;
    trace_udp_port = udp_port_;
    trace_multipath = multipath_;
    trace_path_mtu = path_mtu_;
    trace_confidence = confidence_;
    probes_sent_ = 0;
    started = std::chrono::steady_clock::now();
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR) {
        wxLogError("Could not create the worker thread!");
        post_ended(trace_end::could_not_run);
        return true;
    }
    wxThread* thread = GetThread();
    if (thread == nullptr) {
        post_ended(trace_end::could_not_run);
        return true;
    }
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        post_log_line("Could not run the worker thread!");
        post_ended(trace_end::could_not_run);
        return true;
    }
    thread_started = true;
    return true;
}

wxThread::ExitCode pathfinch::Entry()
{
    {
        std::lock_guard<std::mutex> lock(inbox_lock);
        trace_thread_id = std::this_thread::get_id();
    }
    post_log_line("Thread starting\n");
    trace_end how = trace_end::could_not_run;
    if (!other_hosts.empty()) {
        how = run_several();
    } else if (resolve_destination(hostname) && !refuse_destination()) {
        report item;
        item.kind = report::what::destination;
        item.trace = trace;
        item.text = address_label(destination);
        post(std::move(item));
        how = run_trace();
    }
    // A stop that came while the trace thread was ending by itself counts
    // as the stop.
    post_ended(stop_requested ? trace_end::stopped : how);
    // Another thread may get this id once this one ended.
    std::lock_guard<std::mutex> lock(inbox_lock);
    trace_thread_id = std::thread::id();
    return nullptr;
}

void pathfinch::post_ended(trace_end how)
{
    report item;
    item.kind = report::what::ended;
    item.trace = trace;
    item.how = how;
    post(std::move(item));
}

bool pathfinch::resolve_destination(const wxString& host)
{
    const std::string text(host.ToAscii('_').data());
    post_log_line(wxString("Will now resolve : ") + wxString(text.c_str()));
    std::optional<ip_address> literal;
    const in_addr_t numeric = inet_addr(text.c_str());
    if (numeric != INADDR_NONE)
        literal = ip_address::ipv4(numeric);
    else if (text.find(':') != std::string::npos)
        literal = parse_address(text);
    if (!literal) return resolve_name(text);
    if ((family == 4 && literal->v6) || (family == 6 && !literal->v6)) {
        post_log_line(wxString(text.c_str()) + (family == 4 ? " is no IPv4 address" : " is no IPv6 address"));
        return false;
    }
    destination = *literal;
    post_log_line("Valid IP provided");
    return true;
}

// A name traces over IPv4 when it has an IPv4 address that this machine
// has a route to, else over IPv6, unless a family was chosen. The IPv6
// address is asked for only when IPv4 will not do.
bool pathfinch::resolve_name(const std::string& name)
{
    in_addr address{};
    in6_addr address6{};
    std::optional<ip_address> found4, found6;
    if (family != 6 && resolve_ipv4(name.c_str(), address)) found4 = ip_address::ipv4(address.s_addr);
    const bool ipv4_will_do = found4 && (family == 4 || prober_->has_route(*found4));
    if (family != 4 && !ipv4_will_do && resolve_ipv6(name.c_str(), address6))
        found6 = ip_address::ipv6(address6.s6_addr);
    if (found6 && (!found4 || prober_->has_route(*found6)))
        destination = *found6;
    else if (found4)
        destination = *found4;
    else {
        post_log_line(wxString("Unable to resolve hostname : ") + wxString(name.c_str()));
        return false;
    }
    post_log_line(wxString(name.c_str()) + " resolved to " +
                  address_label(destination));
    return true;
}

bool pathfinch::refuse_destination()
{
    refusal why = check_destination(destination, prober_->own_networks());
    if (why == refusal::none && !prober_->has_route(destination))
        why = destination.v6 ? refusal::no_ipv6_route : refusal::no_ipv4_route;
    if (why == refusal::none) return false;
    report item;
    item.kind = report::what::refused;
    item.trace = trace;
    item.target = resolving_target;
    item.record.address = address_label(destination);
    item.text = wxString(refusal_reason(why));
    post_log_line("Cannot trace " + item.record.address + " : " + item.text);
    post(std::move(item));
    return true;
}

void pathfinch::post_answer(const reply& answer, int64_t capture_us, int target)
{
    report item;
    item.kind = report::what::answer;
    item.trace = trace;
    item.target = target;
    // A discovery's answers belong to no round, also where rounds watch
    // its branches after it.
    item.round = trace_rounds != 1 && !trace_multipath ? answer.round : 0;
    item.capture_us = capture_us;
    hop_record& record = item.record;
    record.hop = answer.hop;
    record.address = address_label(answer.address);
    record.ttl = answer.hop;
    record.kind = 1;
    record.rtt_ms = answer.rtt_ms;
    record.icmp_reply = answer.icmp_reply;
    record.tcp_reply = answer.tcp_reply;
    if (answer.kind == reply_kind::tcp_unreachable) record.tcp_unreachable = answer.code;
    if (answer.kind == reply_kind::icmp_unreachable) record.icmp_unreachable = answer.code;
    record.tcp_reset = answer.kind == reply_kind::tcp_answer && answer.reset;
    record.udp_reply = is_udp_kind(answer.kind);
    if (answer.kind == reply_kind::udp_unreachable) record.udp_unreachable = answer.code;
    record.udp_datagram = answer.kind == reply_kind::udp_answer;
    if (const interface_info* in = answer.extensions.incoming()) record.interface = *in;
    record.mpls = answer.extensions.mpls;
    record.reply_ttl = answer.reply_ttl;
    record.trace = trace;
    // Answers of later rounds are not logged one by one: a trace running for
    // hours would fill the Log with them. Their figures are in the
    // statistics, and a changed address has a line of its own.
    record.flow = answer.flow;
    // A discovery logs the answers of its first flow only.
    if (item.round > 1 || answer.flow > 1) {
        post(std::move(item));
        return;
    }
    wxString line = reply_log_text(answer);
    if (!other_hosts.empty()) line = address_label(destination_of_target(target)) + " : " + line;
    if (answer.record_before_log) {
        post(std::move(item));
        post_log_line(line);
    } else {
        post_log_line(line);
        post(std::move(item));
    }
}

// Row 0 of a target: this machine, from the address the probes leave.
void pathfinch::post_local_row(int target)
{
    report local;
    local.kind = report::what::answer;
    local.trace = trace;
    local.target = target;
    local.record.address = wxString::FromAscii(prober_->source_address().c_str());
    local.record.kind = 1;
    local.record.trace = trace;
    post(std::move(local));
}

trace_end pathfinch::run_trace()
{
    const prober::log_sink log = [this](const wxString& text) { post_log_line(text); };
    post_log_line("Sniffer initialising...\n");
    // A stop that came while the destination was being resolved.
    if (stop_requested) return trace_end::stopped;
    if (!prober_->open(destination, trace_port, log)) return trace_end::could_not_run;
    // Without the rights to send, the trace only listens until it is
    // stopped (may_send logged why).
    if (!prober_->may_send(log)) {
        one_shot_strategy listen(false);
        return run_measurement(listen, log);
    }
    post_local_row();
    post_log_line("Starting to send syn packets\n");
    if (trace_multipath && trace_rounds != 1) {
        if (!prober_->sends_flows()) {
            post_log_line("This prober does not send the flows of a multipath discovery");
            return trace_end::could_not_run;
        }
        branch_watch_strategy watch(destination, trace_confidence, trace_rounds, trace_interval,
                                    steady_us());
        return run_measurement(watch, log);
    }
    if (trace_multipath) {
        const std::unique_ptr<measurement_strategy> discovery = discoveries({0});
        if (!discovery) return trace_end::could_not_run;
        return run_measurement(*discovery, log);
    }
    if (trace_path_mtu) {
        path_mtu_strategy search(destination.v6, prober_->link_mtu());
        return run_measurement(search, log);
    }
    if (trace_rounds != 1) {
        rounds_strategy rounds(trace_rounds, trace_interval, steady_us());
        return run_measurement(rounds, log);
    }
    one_shot_strategy burst;
    return run_measurement(burst, log);
}

void pathfinch::set_rounds(int rounds, double interval)
{
    rounds_ = std::max(0, rounds);
    interval_ = round_interval_in_range(interval);
}

void pathfinch::post_round(bool started_now, int round)
{
    report item;
    item.kind = started_now ? report::what::round_started : report::what::round_closed;
    item.trace = trace;
    item.round = round;
    item.time_ms = std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                            started)
                                  .count() *
                              1e6) /
                   1000.0;
    post(std::move(item));
}

void pathfinch::stop_trace()
{
    post_log_line("Shutting Down ...");
    finish_thread();
    post_log_line("Done");
}

bool pathfinch::is_tracing()
{
    wxCriticalSectionLocker lock(m_critSection);
    return m_thread != nullptr && m_thread->IsRunning();
}

void pathfinch::finish_thread()
{
    stop_requested = true;
    {
        // Under the lock, so that a trace thread about to wait for room sees
        // the stop or hears of it.
        std::lock_guard<std::mutex> lock(inbox_lock);
    }
    inbox_room.notify_all();
    prober_->interrupt();
    // Only this thread creates and replaces thread objects, so the pointer
    // stays valid outside the base class's lock. A thread that ended on its
    // own is joined too, so that none is left unjoined.
    wxThread* thread = GetThread();
    if (thread != nullptr && thread_started) thread->Wait(wxTHREAD_WAIT_YIELD);
    thread_started = false;
}
