// The UDP probes of a prober that builds its own frames: which of a list's
// probes go out (prober.h's send), the record of each by round, flow and
// TTL, and the answers matched to them and timed from their own probe. The
// prober hands it a way to send a packet and every captured frame; the
// rest of the prober does not see the UDP kind.
#pragma once

#include <cstdint>
#include <functional>

#include "probe_ledger.h"
#include "probe_list.h"
#include "probe_udp.h"
#include "prober.h"

class udp_probes {
public:
    // Hands one IP packet to the link; the clock reading (UTC
    // microseconds) when it left, 0 if unknown. False when it failed.
    using packet_sender = std::function<bool(const uint8_t*, size_t, int64_t& handed_over_us)>;

    // The list's UDP probes of target 0 to list.udp_port, from `base`'s
    // addresses. A one-shot burst, round 1 or a discovery starts a trace
    // anew: without UDP probes it takes no UDP answers.
    void send(const probe_list& list, const probe_context& base, const packet_sender& sender,
              const prober::log_sink& log);
    // Whether the list has UDP probes, which send() then needs the link for.
    static bool has_udp(const probe_list& list);

    // A captured frame: one of our UDP probes leaving (stamped when
    // `at_tap`), or an answer handed to `on_answer`; false when neither.
    bool handle_frame(const match_context& context, const uint8_t* frame, size_t captured_length,
                      int64_t timestamp_us, bool at_tap, const prober::answer_sink& on_answer);

private:
    std::optional<reply> reply_of(const udp_reply& answer, int64_t timestamp_us);
    // The TTL a datagram that names no probe answers: the lowest one sent
    // in its round above every TTL a router answered; once a round.
    int unnamed_hop(int round, uint16_t flow) const;

    udp_matching matching_;
    bool flows_ = false;
    probe_ledger ledger_;
    // Per round (round_window of them): the highest TTL a router answered,
    // and whether the destination's answer was taken.
    struct round_state {
        int round = 0;
        int router_ttl = 0;
        bool answered = false;
        bool unreachable = false;
    };
    round_state rounds_[round_window];
    bool logged_other_targets_ = false;
};
