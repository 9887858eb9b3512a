// Answers of a trace of several rounds: each is matched to the round its
// probe carried, only while that round is open, and with that round's send
// times and first-answer flags. The frames are the captured fixtures with
// their sequence numbers edited to those a later round sends.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ledger_rounds.h"
#include "probe.h"
#include "probe_ledger.h"
#include "reply.h"
#include "reply_fixtures.h"

namespace {

using namespace fixture;

constexpr size_t quoted_sequence = 66;      // TCP sequence in a quote
constexpr size_t quoted_echo_sequence = 68;  // echo sequence in a quote
constexpr size_t reply_echo_sequence = 40;   // echo sequence of an echo reply
constexpr size_t tcp_acknowledgement = 42;

void put32(std::vector<uint8_t>& frame, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void put16(std::vector<uint8_t>& frame, size_t at, uint16_t value)
{
    frame[at] = static_cast<uint8_t>(value >> 8);
    frame[at + 1] = static_cast<uint8_t>(value);
}

uint32_t tcp_sequence(int round, int hop)
{
    return default_base_sequence + round_sequence_offset(round) + static_cast<uint32_t>(hop);
}

// The answer of kind `what` to the probe of `hop` in `round`.
enum class what { tcp_quote, echo_quote, syn_ack, echo_reply, tcp_unreachable };

std::vector<uint8_t> answer_of(what kind, int round)
{
    std::vector<uint8_t> frame;
    switch (kind) {
    case what::tcp_quote:
        frame = from_hex(te_tcp_hop1);
        put32(frame, quoted_sequence, tcp_sequence(round, 1));
        break;
    case what::echo_quote:
        frame = from_hex(te_icmp_hop1);
        put16(frame, quoted_echo_sequence, round_echo_sequence(default_base_sequence, round));
        break;
    case what::syn_ack:
        frame = from_hex(syn_ack_hop3);
        put32(frame, tcp_acknowledgement, tcp_sequence(round, 3) + 1);
        break;
    case what::echo_reply:
        frame = from_hex(echo_reply_hop3);
        put16(frame, reply_echo_sequence, round_echo_sequence(default_base_sequence, round));
        break;
    case what::tcp_unreachable:
        frame = from_hex(port_unreachable_hop3);
        put32(frame, quoted_sequence, tcp_sequence(round, 3));
        break;
    }
    return frame;
}

int hop_of(what kind) { return kind == what::tcp_quote || kind == what::echo_quote ? 1 : 3; }

// Open rounds, each with its own send times: round r left at r seconds.
struct open_rounds {
    std::array<round_probes, round_window> entries{};

    void open(int round)
    {
        round_probes& e = entries[round % round_window];
        e = round_probes{};
        e.round = round;
        for (int64_t& t : e.tcp_send_times) t = round * int64_t{1000000};
        for (int64_t& t : e.echo_send_times) t = round * int64_t{1000000} + 500;
    }
    void close(int round)
    {
        round_probes& e = entries[round % round_window];
        if (e.round == round) e.round = 0;
    }
    match_context context() const
    {
        match_context c;
        c.local_address = inet_addr("192.0.2.2");
        c.destination = inet_addr("203.0.113.80");
        c.rounds = entries.data();
        return c;
    }
};

const what every_kind[] = {what::tcp_quote, what::echo_quote, what::syn_ack, what::echo_reply,
                           what::tcp_unreachable};

TEST(reply_rounds, each_answer_names_its_own_open_round)
{
    struct round_case {
        const char* name;
        std::vector<int> open;  // the rounds open when the answer comes
        int answered;           // the round of the probe the answer is to
        int expected;           // 0: dropped
    };
    const round_case cases[] = {
        {"round 1 alone", {1}, 1, 1},
        {"round 2 while 1 and 2 are open", {1, 2}, 2, 2},
        {"late answer of round 1 while 2 and 3 are open", {1, 2, 3}, 1, 1},
        {"round 1, closed, while 2 and 3 are open", {2, 3}, 1, 0},
        {"a round not yet sent", {1, 2}, 3, 0},
        {"round 65 sits where round 1 sat", {65}, 1, 0},
        {"round 65 open", {34, 65}, 65, 65},
        {"round 1000 after 40 open rounds", {961, 980, 1000}, 1000, 1000},
        // The echo sequence wraps after 2^16 rounds, the TCP one after 2^27.
        {"round 65537 shares round 1's echo sequence", {65537}, 65537, 65537},
        {"round 1 answered while only 65537 is open", {65537}, 1, 0},
    };
    for (const round_case& c : cases) {
        open_rounds rounds;
        for (int r : c.open) rounds.open(r);
        for (what kind : every_kind) {
            // Round 1 answered while 65537 is open: the echo sequence of
            // round 1 is that of round 65537, so the echo answers match the
            // open round, which is the one the sequence number names.
            const bool echo = kind == what::echo_quote || kind == what::echo_reply;
            if (c.answered == 1 && c.open == std::vector<int>{65537} && echo) continue;
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(int(kind)));
            const std::vector<uint8_t> frame = answer_of(kind, c.answered);
            const int64_t at = c.answered * int64_t{1000000} + 2000;
            const auto got = match_reply(rounds.context(), frame.data(), frame.size(), at);
            if (c.expected == 0) {
                EXPECT_FALSE(got.has_value());
                continue;
            }
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->round, c.expected);
            EXPECT_EQ(got->hop, hop_of(kind));
            // Timed from the round's own probe of that kind.
            const bool tcp = got->tcp_reply;
            EXPECT_DOUBLE_EQ(got->rtt_ms, tcp ? 2.0 : 1.5);
        }
    }
}

// The same rounds kept by a probe ledger instead of an array: a round is
// open while the ledger keeps its probes, the ledger times the answer, and
// the answers that count once a round are its marks.
TEST(reply_rounds, rounds_found_through_the_ledger)
{
    struct round_case {
        const char* name;
        std::vector<int> sent;  // the rounds sent, in this order
        int answered;
        int expected;  // 0: dropped
        int missed;    // the round let go that the answer names, if any
    };
    const round_case cases[] = {
        {"round 1 alone", {1}, 1, 1, 0},
        {"late answer of round 1 while 2 and 3 are sent", {1, 2, 3}, 1, 1, 0},
        {"a round not yet sent", {1, 2}, 3, 0, 0},
        {"round 1 forgotten once round 65 is sent", {1, 65}, 1, 0, 1},
        {"round 1000 after 40 rounds", {961, 980, 1000}, 1000, 1000, 0},
        {"round 65537 shares round 1's echo sequence", {65537}, 65537, 65537, 0},
        {"round 1 answered while only 65537 is kept", {65537}, 1, 0, 1},
    };
    for (const round_case& c : cases) {
        probe_ledger ledger(round_window);
        for (int r : c.sent)
            for (int hop = first_hop; hop <= last_hop; ++hop) {
                ledger.sent(probe_id{0, r, 0, probe_kind::tcp, hop}, r * int64_t{1000000});
                ledger.sent(probe_id{0, r, 0, probe_kind::icmp, hop}, r * int64_t{1000000} + 500);
            }
        int missed = 0;
        const ledger_rounds rounds(ledger, 0, &missed);
        match_context context = open_rounds{}.context();
        context.rounds = nullptr;
        context.finder = &rounds;
        for (what kind : every_kind) {
            missed = 0;
            const bool echo = kind == what::echo_quote || kind == what::echo_reply;
            if (c.answered == 1 && c.sent == std::vector<int>{65537} && echo) continue;
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(int(kind)));
            const std::vector<uint8_t> frame = answer_of(kind, c.answered);
            const int64_t at = c.answered * int64_t{1000000} + 2000;
            const auto got = match_reply(context, frame.data(), frame.size(), at);
            EXPECT_EQ(missed, c.missed);
            if (c.expected == 0) {
                EXPECT_FALSE(got.has_value());
                continue;
            }
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->round, c.expected);
            EXPECT_EQ(got->hop, hop_of(kind));
            EXPECT_DOUBLE_EQ(got->rtt_ms, 0.0);
            const probe_kind probe = got->tcp_reply ? probe_kind::tcp : probe_kind::icmp;
            const auto time = ledger.answered(probe_id{0, got->round, 0, probe, got->hop}, at);
            ASSERT_TRUE(time.has_value());
            EXPECT_EQ(time->round_trip_us, got->tcp_reply ? 2000 : 1500);
        }
    }

    probe_ledger ledger(round_window);
    for (int r : {4, 5}) ledger.sent(probe_id{0, r, 0, probe_kind::tcp, 3}, 0);
    for (reply_kind taken : {reply_kind::tcp_answer, reply_kind::echo_reply,
                             reply_kind::tcp_unreachable, reply_kind::icmp_unreachable})
        ledger.mark(0, 4, once_mark(taken));
    EXPECT_EQ(once_mark(reply_kind::tcp_time_exceeded), 0u);
    const ledger_rounds rounds(ledger, 0);
    match_context context = open_rounds{}.context();
    context.rounds = nullptr;
    context.finder = &rounds;
    for (what kind : {what::syn_ack, what::echo_reply, what::tcp_unreachable}) {
        SCOPED_TRACE(int(kind));
        const std::vector<uint8_t> in_four = answer_of(kind, 4);
        const std::vector<uint8_t> in_five = answer_of(kind, 5);
        EXPECT_FALSE(match_reply(context, in_four.data(), in_four.size(), 0).has_value());
        const auto got = match_reply(context, in_five.data(), in_five.size(), 0);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->round, 5);
    }
}

// The first TCP answer, echo reply and unreachable are taken once per round:
// a second one of the same round is dropped, another round's is not.
TEST(reply_rounds, first_answers_are_per_round)
{
    open_rounds rounds;
    rounds.open(4);
    rounds.open(5);
    round_probes& four = rounds.entries[4];
    four.destination_reached = four.echo_reached = true;
    four.tcp_unreachable_seen = four.icmp_unreachable_seen = true;
    for (what kind : {what::syn_ack, what::echo_reply, what::tcp_unreachable}) {
        SCOPED_TRACE(int(kind));
        const std::vector<uint8_t> in_four = answer_of(kind, 4);
        const std::vector<uint8_t> in_five = answer_of(kind, 5);
        const match_context context = rounds.context();
        EXPECT_FALSE(match_reply(context, in_four.data(), in_four.size(), 4002000).has_value());
        const auto got = match_reply(context, in_five.data(), in_five.size(), 5002000);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->round, 5);
    }
}

// Sequence numbers that name no round's probe of that hop, and quotes cut
// before the echo sequence number, which a round needs.
TEST(reply_rounds, numbers_between_rounds_are_dropped)
{
    open_rounds rounds;
    for (int r = 1; r <= 3; ++r) rounds.open(r);
    const match_context context = rounds.context();
    std::vector<uint8_t> off_stride = answer_of(what::tcp_quote, 2);
    put32(off_stride, quoted_sequence, tcp_sequence(2, 1) + 1);  // hop 2's number, hop 1's id
    EXPECT_FALSE(match_reply(context, off_stride.data(), off_stride.size(), 0).has_value());
    std::vector<uint8_t> ack = answer_of(what::syn_ack, 2);
    put32(ack, tcp_acknowledgement, tcp_sequence(2, 30) + 1);  // hop 30 of round 2
    EXPECT_FALSE(match_reply(context, ack.data(), ack.size(), 0).has_value());
    const std::vector<uint8_t> echo = answer_of(what::echo_quote, 2);
    EXPECT_FALSE(match_reply(context, echo.data(), 14 + 20 + 8 + 20 + 7, 0).has_value());
    EXPECT_TRUE(match_reply(context, echo.data(), 14 + 20 + 8 + 20 + 8, 0).has_value());
    const std::vector<uint8_t> reply = answer_of(what::echo_reply, 2);
    EXPECT_FALSE(match_reply(context, reply.data(), 14 + 20 + 7, 0).has_value());
}

// What a later round's probes carry: the answers they draw name that round.
TEST(reply_rounds, probes_of_a_round_carry_it)
{
    for (int round : {1, 2, 7, 64, 65, 70000}) {
        SCOPED_TRACE(round);
        probe_context context;
        context.source = inet_addr("192.0.2.2");
        context.destination = inet_addr("203.0.113.80");
        context.round = round;
        probe_burst burst(context);
        while (burst.next()) {
            const uint8_t* p = burst.packet();
            const uint16_t identification = static_cast<uint16_t>(p[4] << 8 | p[5]);
            EXPECT_EQ(identification, default_base_identification + burst.hop());
            if (burst.is_tcp()) {
                const uint32_t sequence = static_cast<uint32_t>(p[24]) << 24 |
                                          static_cast<uint32_t>(p[25]) << 16 | p[26] << 8 | p[27];
                EXPECT_EQ(sequence, tcp_sequence(round, burst.hop()));
            } else {
                EXPECT_EQ(static_cast<uint16_t>(p[26] << 8 | p[27]),
                          round_echo_sequence(default_base_sequence, round));
                EXPECT_EQ(internet_checksum(8, p + 20), 0);
            }
            EXPECT_EQ(internet_checksum(20, p), 0);
        }
    }
}

}  // namespace

namespace {

// Each kind that counts once is taken only after an answer of that kind was
// noted, and noting one takes no other; time-exceeded answers always count.
TEST(first_answers, each_kind_is_taken_by_itself)
{
    const reply_kind once[] = {reply_kind::tcp_answer, reply_kind::echo_reply,
                               reply_kind::tcp_unreachable, reply_kind::icmp_unreachable};
    for (const reply_kind noted : once) {
        first_answers first;
        first.note(noted);
        first.note(reply_kind::tcp_time_exceeded);
        first.note(reply_kind::icmp_time_exceeded);
        for (const reply_kind asked : once)
            EXPECT_EQ(first.taken(asked), asked == noted) << int(noted) << " " << int(asked);
        EXPECT_FALSE(first.taken(reply_kind::tcp_time_exceeded));
        EXPECT_FALSE(first.taken(reply_kind::icmp_time_exceeded));
    }
}

}  // namespace
