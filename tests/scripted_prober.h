// A prober for engine tests that needs neither root nor a network: it sends
// nothing and replays a script of answers, each at its time after the burst
// of the trace it belongs to. An answer is either given as what the matcher
// would make of it, or as a captured frame that goes through the real
// matcher (reply_fixtures.h), timed from the burst. With lists of rounds,
// each answer is given for one round or for every round, timed from that
// round's probes, and only while the round is among the last round_window
// sent.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <wx/time.h>

#include "prober.h"
#include "reply.h"

struct scripted_answer {
    double at_ms = 0;       // after the burst was sent
    unsigned burst = 0;     // 1 for the first burst of the prober, ...; 0 for every burst
    reply_kind kind = reply_kind::tcp_time_exceeded;
    int hop = 0;
    std::string address;    // dotted
    int code = 0;           // of an unreachable
    std::vector<uint8_t> frame;  // when set, matched instead of kind, hop and address
    int round = 1;          // with rounds: the round it answers; 0 for every round
    int reply_ttl = 0;      // the TTL it arrives with (0 unknown)
};

class scripted_prober : public prober {
public:
    explicit scripted_prober(std::vector<scripted_answer> script, std::string local = "10.0.0.1")
        : script_(std::move(script)), local_(std::move(local))
    {
    }

    bool prepare(const log_sink& log) override
    {
        log("Local IP address : " + wxString(local_));
        return true;
    }
    std::string local_address() const override { return local_; }
    // The local address on a /24.
    std::vector<own_network> own_networks() const override
    {
        return {{inet_addr(local_.c_str()), htonl(0xFFFFFF00u), {}}};
    }

    bool has_route(const ip_address&) const override { return true; }

    bool open(const ip_address& destination, uint16_t port, const log_sink& log) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        destination_ = destination;
        port_ = port;
        ++burst_;
        sent_us_ = 0;
        for (round_state& r : rounds_) r = round_state{};
        delivered_.assign(script_.size(), false);
        first_ = first_answers{};
        log("pcap_open successful");
        return true;
    }
    bool may_send(const log_sink&) override { return true; }
    // A one-shot burst, or rounds of the one target (the kinds of each
    // round as its list gives them).
    void send(const probe_list& list, const log_sink&) override
    {
        if (list.matching == probe_matching::one_shot) {
            send_burst();
            return;
        }
        for (const round_hops& hops : rounds_of(list)) {
            probe_kinds kinds = probe_kinds::both;
            if (hops.target == 0 && whole_kinds(hops, kinds)) send_round(hops.round, kinds);
        }
    }
    // The port the last trace opened was for.
    uint16_t opened_port()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return port_;
    }
    // Rounds sent in all, and the kinds of the last 100 of them.
    long rounds_sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return rounds_sent_;
    }
    std::vector<probe_kinds> sent_kinds()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_kinds_;
    }

    bool receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink&) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        while (!interrupted_) {
            const int64_t now = wxGetUTCTimeUSec().GetValue();
            for (size_t i = 0; i < script_.size(); ++i) deliver(i, now, on_answer, guard);
            for (round_state& r : rounds_)
                for (size_t i = 0; r.probes.round > 0 && i < script_.size(); ++i)
                    deliver_in_round(r, i, now, on_answer, guard);
            if (steady_us() >= deadline_us) break;
            wake_.wait_for(guard, std::chrono::milliseconds(1));
        }
        interrupted_ = false;
        return true;
    }

    void interrupt() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        wake_.notify_all();
    }

private:
    void send_burst()
    {
        std::lock_guard<std::mutex> guard(lock_);
        sent_us_ = wxGetUTCTimeUSec().GetValue();
        for (int64_t& t : send_times_) t = sent_us_;
    }
    void send_round(int round, probe_kinds kinds)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (round == 1) {
            for (round_state& r : rounds_) r = round_state{};
        }
        round_state& r = rounds_[round % round_window];
        r = round_state{};
        r.probes.round = round;
        r.kinds = kinds;
        r.sent_us = wxGetUTCTimeUSec().GetValue();
        for (int64_t& t : r.probes.tcp_send_times) t = r.sent_us;
        for (int64_t& t : r.probes.echo_send_times) t = r.sent_us;
        r.delivered.assign(script_.size(), false);
        ++rounds_sent_;
        sent_kinds_.push_back(kinds);
        if (sent_kinds_.size() > 100) sent_kinds_.erase(sent_kinds_.begin());
    }

    struct round_state {
        round_probes probes;
        probe_kinds kinds = probe_kinds::both;
        int64_t sent_us = 0;
        std::vector<bool> delivered;
    };

    static bool answers_tcp(reply_kind kind)
    {
        return kind == reply_kind::tcp_time_exceeded || kind == reply_kind::tcp_answer ||
               kind == reply_kind::tcp_unreachable;
    }

    void deliver_in_round(round_state& r, size_t i, int64_t now, const answer_sink& on_answer,
                          std::unique_lock<std::mutex>& guard)
    {
        const scripted_answer& a = script_[i];
        const int64_t at = r.sent_us + static_cast<int64_t>(a.at_ms * 1000);
        if (r.delivered[i] || (a.burst != 0 && a.burst != burst_) ||
            (a.round != 0 && a.round != r.probes.round) || now < at)
            return;
        r.delivered[i] = true;
        std::optional<reply> answer;
        if (!a.frame.empty()) {
            match_context context;
            context.local_address = inet_addr(local_.c_str());
            context.destination = destination_.ipv4_value();
            context.rounds = probes_view();
            answer = match_reply(context, a.frame.data(), a.frame.size(), at);
        } else {
            const bool tcp = answers_tcp(a.kind);
            if (r.kinds == (tcp ? probe_kinds::icmp : probe_kinds::tcp)) return;
            const round_probes& p = r.probes;
            if (p.taken(a.kind)) return;
            answer = reply{a.kind, a.hop, ip_address::ipv4(inet_addr(a.address.c_str())), a.at_ms, !tcp, tcp,
                           a.kind == reply_kind::tcp_answer, a.code};
            answer->round = p.round;
            answer->reply_ttl = a.reply_ttl;
        }
        if (!answer) return;
        rounds_[answer->round % round_window].probes.note(answer->kind);
        guard.unlock();
        on_answer(*answer, at);
        guard.lock();
    }

    // The matcher reads the rounds as one array.
    const round_probes* probes_view()
    {
        for (int i = 0; i < round_window; ++i) view_[i] = rounds_[i].probes;
        return view_;
    }

    void deliver(size_t i, int64_t now, const answer_sink& on_answer,
                 std::unique_lock<std::mutex>& guard)
    {
        const scripted_answer& a = script_[i];
        const int64_t at = sent_us_ + static_cast<int64_t>(a.at_ms * 1000);
        if (sent_us_ == 0 || delivered_[i] || (a.burst != 0 && a.burst != burst_) || now < at) return;
        delivered_[i] = true;
        std::optional<reply> answer = matched(a, at);
        if (!answer) return;
        first_.note(answer->kind);
        guard.unlock();
        on_answer(*answer, at);
        guard.lock();
    }

    std::optional<reply> matched(const scripted_answer& a, int64_t at) const
    {
        if (!a.frame.empty()) {
            match_context context;
            context.local_address = inet_addr(local_.c_str());
            context.destination = destination_.ipv4_value();
            static_cast<first_answers&>(context) = first_;
            context.send_times = send_times_;
            return match_reply(context, a.frame.data(), a.frame.size(), at);
        }
        const bool tcp = a.kind == reply_kind::tcp_time_exceeded ||
                         a.kind == reply_kind::tcp_answer || a.kind == reply_kind::tcp_unreachable;
        if (first_.taken(a.kind)) return std::nullopt;
        reply answer{a.kind, a.hop, ip_address::ipv4(inet_addr(a.address.c_str())), a.at_ms, !tcp, tcp,
                     a.kind == reply_kind::tcp_answer, a.code};
        answer.reply_ttl = a.reply_ttl;
        return answer;
    }

    std::vector<scripted_answer> script_;
    std::string local_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<bool> delivered_;
    ip_address destination_;
    uint16_t port_ = 0;
    unsigned burst_ = 0;
    int64_t sent_us_ = 0;
    int64_t send_times_[30] = {};
    first_answers first_;
    bool interrupted_ = false;
    round_state rounds_[round_window];
    round_probes view_[round_window];
    long rounds_sent_ = 0;
    std::vector<probe_kinds> sent_kinds_;
};
