// A prober of several targets for engine tests and benchmarks: no root, no
// network. Every probe a round sends is answered at once by the path
// 10.0.1.1, 10.0.2.1, 10.0.3.1, then the target's own address at hop 4 (a
// SYN-ACK or an echo reply); probes beyond hop 4 get nothing. So the engine
// produces about as many reports a round as on the bed of scripts/bench
// --targets (3 routers that every target shares), at any pace.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <wx/time.h>

#include "prober.h"
#include "reply.h"

class echo_targets_prober : public prober {
public:
    static constexpr int path_length = 4;

    bool prepare(const log_sink& log) override
    {
        log("Local IP address : 10.0.0.1");
        return true;
    }
    std::string local_address() const override { return "10.0.0.1"; }
    std::vector<own_network> own_networks() const override
    {
        return {{inet_addr("10.0.0.1"), htonl(0xFFFFFF00u), {}}};
    }
    bool has_route(const ip_address&) const override { return true; }
    bool open(const ip_address& destination, uint16_t, const log_sink&) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        targets_.assign(1, destination);
        pending_.clear();
        return true;
    }
    bool add_target(const ip_address& destination, uint16_t, const log_sink&) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        targets_.push_back(destination);
        return true;
    }
    bool may_send(const log_sink&) override { return true; }
    void send(const probe_list& list, const log_sink&) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const round_hops& hops : rounds_of(list)) {
            for (int hop = 1; hop <= path_length; ++hop) {
                if (hops.tcp[hop]) pending_.push_back(answer_of(hops.target, hops.round, hop, true));
                if (hops.icmp[hop])
                    pending_.push_back(answer_of(hops.target, hops.round, hop, false));
            }
            ++rounds_sent_;
        }
    }
    bool receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink&) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        while (!interrupted_) {
            while (!pending_.empty()) {
                const reply answer = pending_.front();
                pending_.pop_front();
                guard.unlock();
                on_answer(answer, wxGetUTCTimeUSec().GetValue());
                guard.lock();
            }
            const int64_t now = steady_us();
            if (now >= deadline_us) break;
            wake_.wait_for(guard, std::chrono::microseconds(deadline_us - now));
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
    // Target rounds sent in all (one target's round counts once).
    long rounds_sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return rounds_sent_;
    }

private:
    reply answer_of(int target, int round, int hop, bool tcp) const
    {
        const bool end = hop == path_length;
        const std::string router = "10.0." + std::to_string(hop) + ".1";
        reply r{};
        r.kind = end ? (tcp ? reply_kind::tcp_answer : reply_kind::echo_reply)
                     : (tcp ? reply_kind::tcp_time_exceeded : reply_kind::icmp_time_exceeded);
        r.hop = hop;
        r.address = end ? targets_[target] : ip_address::ipv4(inet_addr(router.c_str()));
        r.rtt_ms = 1.0 + hop;
        r.icmp_reply = !tcp;
        r.tcp_reply = tcp;
        r.record_before_log = end && tcp;
        r.round = round;
        r.target = target;
        return r;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<ip_address> targets_;
    std::deque<reply> pending_;
    bool interrupted_ = false;
    long rounds_sent_ = 0;
};
