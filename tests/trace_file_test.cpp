// The trace file: a trace of rounds with loss, route changes, lookups and
// hostile names, run through the engine with a scripted prober, saved,
// read back and replayed gives the same JSON document, table and Log as the
// live session; and files that this program could not have written are
// refused with a reason, never half read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wx_environment.h"
#include "branch_report.h"
#include "cli_output.h"
#include "engine_sink.h"
#include "pathfinch.h"
#include "report_apply.h"
#include "scripted_prober.h"
#include "trace_file.h"
#include "trace_replay.h"

namespace {

// Holds a live trace against its saved and replayed copy. live_run drives a pathfinch engine over
// lossy_script() and hands each applied report to a trace_recorder and to a plain vector, so the
// text the recorder builds up can be checked against trace_file_text() of the same reports. That
// text then goes through read_trace_file() and replay_trace() into a fresh trace_session, whose
// JSON, table and listener lines must equal the live ones. The tests of the format itself run no
// engine: they build reports by hand, or spoil a valid text with replaced() and look for the
// reason of the refusal.
constexpr const char* destination = "203.0.113.80";

scripted_answer in_round(int round, double at_ms, reply_kind kind, int hop, const std::string& address)
{
    scripted_answer a;
    a.round = round;
    a.at_ms = at_ms;
    a.kind = kind;
    a.hop = hop;
    a.address = address;
    // The reply TTL depends on the hop, 64 for hop 1 down to 62 for hop 3, so that a replay which
    // mixed up two hops would show in the comparison of reply_ttl.
    a.reply_ttl = 65 - hop;
    return a;
}

// Hop 2 moves to another router in round 3; the destination's TCP answer
// is lost in every other round; its name holds a terminal escape.
std::vector<scripted_answer> lossy_script()
{
    std::vector<scripted_answer> script = {
        in_round(0, 1, reply_kind::tcp_time_exceeded, 1, "10.0.1.1"),
        in_round(0, 1, reply_kind::icmp_time_exceeded, 1, "10.0.1.1"),
    };
    for (int round = 1; round <= 6; ++round) {
        const std::string at2 = round < 3 ? "10.0.2.1" : "10.0.9.1";
        script.push_back(in_round(round, 2, reply_kind::tcp_time_exceeded, 2, at2));
        script.push_back(in_round(round, 2, reply_kind::icmp_time_exceeded, 2, at2));
        // Answers come in rounds 1, 3 and 5, at 4, 6 and 8 ms; rounds 2, 4 and 6 have none, which
        // gives hop 3 its TCP loss. The echo reply below comes in each round, so the destination
        // is still reached.
        if (round % 2 == 1) script.push_back(in_round(round, 3 + round, reply_kind::tcp_answer, 3, destination));
        script.push_back(in_round(round, 3, reply_kind::echo_reply, 3, destination));
    }
    return script;
}

// The log lines and hop changes a listener heard, as text.
class heard : public engine_sink {
public:
    std::vector<std::string> lines;
    void on_log_line(const wxString& text) override { lines.push_back("log " + text.utf8_string()); }
    // The address is read from the session at the moment of the call, not from the update. The
    // line therefore also records how far the session had got, and a replay that told its listener
    // at another point could differ here.
    void on_hop_changed(const trace_session& s, const hop_update& u) override
    {
        lines.push_back("hop " + std::to_string(u.hop) + " " + std::to_string(int(u.change)) + " " +
                        std::to_string(u.round) + " " + s.record(u.hop).address.utf8_string());
    }
    void on_round_closed(const trace_session&, int round) override
    {
        lines.push_back("round " + std::to_string(round));
    }
};

// The whole live session runs inside the constructor, so a test that makes a live_run finds a
// finished trace with its recorder and listener lines complete.
struct live_run {
    heard sink;
    trace_recorder recorder;
    std::vector<trace_report> applied;  // every report, as the recorder got it
    // Declared last and so destroyed first: the engine holds a pointer to sink, and its on_applied
    // callback writes to recorder and applied, which must outlive it.
    std::unique_ptr<pathfinch> engine;

    live_run()
    {
        engine = std::make_unique<pathfinch>(&sink, std::make_unique<scripted_prober>(lossy_script()));
        // Stands in for the real lookup and answers at once for whatever address it is given. It
        // captures nothing, so it shares no state with the fixture. The control bytes in the names
        // are there to travel through the file and back.
        engine->set_lookup([](const wxString& address, const std::atomic<bool>&) {
            hop_record record;
            record.kind = 2;
            record.address = address;
            record.host_name = address == destination ? "evil\x1b[2J.example" : "r.example";
            record.owner = "Owner \xe2\x80\xae of " + address;
            record.whois_text = "netname: X\n";
            return record;
        });
        // The same 6 rounds and 0.1 interval are given to recorder.start() below; the recorder is
        // told them separately, so the two calls have to be changed together.
        engine->set_rounds(6, 0.1);
        // Set before start_trace(), so that the trace's first report is caught too. Both copies
        // are taken in one callback and hold the same reports in the same order, which the test
        // relies on when it compares their texts.
        engine->on_applied = [this](const trace_report& r) {
            recorder.add(r);
            applied.push_back(r);
        };
        // Started ahead of the engine, with a fixed start time in place of the clock, so that the
        // test can expect exactly that number when the file is read back.
        recorder.start(destination, 80, 0, 6, 0.1, "", 1765000000000000);
        EXPECT_TRUE(engine->start_trace(destination));
        EXPECT_TRUE(pump_until([this] { return !sink.ends.empty(); }, 10));
        engine->stop_trace();
        // Lookups may still be pending when the trace has ended. Their reports belong in the file
        // as well, so the fixture waits for them before a test looks at the recorder or the
        // session.
        pump_until([this] { return engine->pending_lookups() == 0; }, 5);
        pump_for(0.02);
    }
};

// The answers of UDP probes are left out of the file, which stays one that
// reads back.
TEST(trace_file, udp_answers_are_not_kept)
{
    // The recorder is started as for a real trace, so that only the udp_reply flag set below can
    // be what keeps the answer out.
    trace_recorder recorder;
    recorder.start(destination, 80, 0, 1, 1.0, "", 1765000000000000);
    trace_report udp;
    udp.kind = trace_report::what::answer;
    udp.record.hop = 2;
    udp.record.kind = 1;
    udp.record.address = "10.0.1.2";
    udp.record.udp_reply = true;
    recorder.add(udp);
    EXPECT_EQ(recorder.reports(), 0u);
    saved_trace back;
    std::string reason;
    // With its one report dropped the file has an empty report list, without even a destination or
    // an end, and that still reads as valid.
    EXPECT_TRUE(read_trace_file(recorder.file_text(), back, reason)) << reason;
}

// Goes from the live session to text, from the text to a saved_trace and from there into a new
// session, and compares at each stage, so that a failure shows which step lost something.
TEST(trace_file, saved_rounds_with_loss_replay_as_they_ran)
{
    live_run live;
    const trace_session& ran = live.engine->session();
    // Makes sure the script really produced six rounds, loss at hop 3 and one route change.
    // Without them the comparisons below could pass on a trace that holds nothing of interest.
    ASSERT_EQ(ran.statistics().rounds_completed(), 6);
    ASSERT_GT(ran.statistics().hop(3).tcp.loss_pct(), 0);
    ASSERT_EQ(ran.statistics().route_changes().size(), 1u);

    const std::string text = live.recorder.file_text();
    // The lines made as the reports came are the file made from all of them.
    saved_trace whole = live.recorder.trace();
    // The recorder's trace() carries the header fields but no reports, since those are already
    // kept as text. Filling in the applied reports gives the same trace in one piece, to be
    // written in one go.
    EXPECT_TRUE(whole.reports.empty());
    whole.reports = live.applied;
    EXPECT_EQ(live.recorder.reports(), live.applied.size());
    EXPECT_EQ(text, trace_file_text(whole));
    saved_trace back;
    std::string reason;
    ASSERT_TRUE(read_trace_file(text, back, reason)) << reason;
    // Writing what was read gives the same bytes, so opening and saving a file again does not
    // change it.
    EXPECT_EQ(trace_file_text(back), text);
    EXPECT_EQ(back.rounds, 6);
    EXPECT_EQ(back.started_us, 1765000000000000);

    heard replayed_sink;
    trace_session replayed;
    replay_trace(back, replayed, &replayed_sink);
    // The documents are derived from the session's whole state, so they also cover statistics that
    // the file does not store but the replay has to work out again from the reports.
    EXPECT_EQ(json_text(replayed, true), json_text(ran, true));
    EXPECT_EQ(table_lines(replayed, "t", true), table_lines(ran, "t", true));
    // The listener hears what the live one heard from the trace's start on
    // (the engine's start-up lines came before the recorder started).
    std::vector<std::string> from_start(live.sink.lines.end() - replayed_sink.lines.size(),
                                        live.sink.lines.end());
    // Only the tail of the live lines is compared, as many as the replay produced: had the live
    // listener heard 30 lines and the replayed one 27, the first 3 live lines would be skipped.
    EXPECT_EQ(replayed_sink.lines, from_start);
    // Compares fields hop by hop, so that a difference in capture time, reply TTL or history
    // length is reported for its own hop and not only as two unequal documents.
    for (int hop = 1; hop <= 3; ++hop) {
        EXPECT_EQ(replayed.hop(hop).tcp.capture_us, ran.hop(hop).tcp.capture_us);
        EXPECT_EQ(replayed.hop(hop).icmp.reply_ttl, 65 - hop);
        EXPECT_EQ(replayed.statistics().hop(hop).tcp_history.size(),
                  ran.statistics().hop(hop).tcp_history.size());
    }
    // The escape in the host name is shown, not sent to the terminal.
    for (const std::string& line : table_lines(replayed, "t", true))
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

// A small valid file, and ways to spoil it.
std::string good_file()
{
    // Six reports in the order a trace makes them, the answer inside its open round 1. Tests rely
    // on this layout: the answer is reports.at(2), and the edits search for these exact spellings,
    // so moving or renaming a field here breaks the cases that look for it.
    return "{\"format\":\"pathfinch-trace\",\"version\":1,\"host\":\"h\",\"port\":80,\"family\":0,"
           "\"rounds\":2,\"interval\":1.0,\"public_address\":\"\",\"started_us\":1,\"reports\":[\n"
           "{\"kind\":\"destination\",\"text\":\"10.0.3.1\"},\n"
           "{\"kind\":\"round_started\",\"round\":1,\"time_ms\":0},\n"
           "{\"kind\":\"answer\",\"hop\":1,\"address\":\"10.0.1.1\",\"round\":1,\"tcp\":true,"
           "\"icmp\":false,\"rtt_ms\":1.5,\"tcp_unreachable\":-1,\"icmp_unreachable\":-1,"
           "\"reset\":false,\"capture_us\":2,\"elapsed_ms\":3,\"location\":{\"country_code\":\"\","
           "\"city\":\"\",\"latitude\":0,\"longitude\":0},\"asn\":0,\"as_name\":\"\"},\n"
           "{\"kind\":\"round_closed\",\"round\":1,\"time_ms\":0},\n"
           "{\"kind\":\"lookup\",\"address\":\"10.0.1.1\",\"host_name\":\"a\",\"whois_text\":\"\",\"owner\":\"\"},\n"
           "{\"kind\":\"ended\",\"how\":\"stopped\"}\n]}\n";
}

// Changes the first match only. A pattern that is not found fails the test, because otherwise a
// case would go on with the unspoiled file and test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and std::string::replace throws when given npos as its
    // position.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The answer of good_file() from a router that named its interface and
// the labels the probe carried.
const char* const router_said =
    "\"elapsed_ms\":3,\"interface\":{\"name\":\"left1\",\"ifindex\":21,\"address\":\"10.0.0.2\","
    "\"mtu\":null},\"mpls\":[{\"label\":24001,\"tc\":0,\"s\":false,\"ttl\":1},"
    "{\"label\":16,\"tc\":5,\"s\":true,\"ttl\":254}],";

TEST(trace_file, interfaces_and_labels_are_kept)
{
    // router_said begins with the same elapsed_ms field that is replaced, so the effect is to
    // insert the interface and the labels right behind it.
    const std::string text = replaced(good_file(), "\"elapsed_ms\":3,", router_said);
    saved_trace back;
    std::string reason;
    ASSERT_TRUE(read_trace_file(text, back, reason)) << reason;
    // Cuts off the leading elapsed_ms field and looks for the rest as one run of text. The writer
    // must therefore put out interface and then mpls, spelled as here, with another field
    // following, since the run ends in a comma.
    const std::string saved = std::string(router_said).substr(std::string("\"elapsed_ms\":3,").size());
    EXPECT_NE(trace_file_text(back).find(saved), std::string::npos) << trace_file_text(back);
    const hop_record& answer = back.reports.at(2).record;
    EXPECT_EQ(answer.interface.name, "left1");
    EXPECT_EQ(answer.interface.ifindex, std::optional<uint32_t>(21));
    EXPECT_EQ(address_text(*answer.interface.address), "10.0.0.2");
    // A null in the file becomes an empty optional, which keeps "not told" apart from an MTU of 0.
    EXPECT_FALSE(answer.interface.mtu.has_value());
    // In the order label, tc, s, ttl. Only the last entry has s set, as it marks the bottom of the
    // stack.
    const std::vector<mpls_label> labels{{24001, 0, false, 1}, {16, 5, true, 254}};
    EXPECT_EQ(answer.mpls, labels);
    // A file without them reads as before, and is written as it was.
    ASSERT_TRUE(read_trace_file(good_file(), back, reason)) << reason;
    EXPECT_TRUE(back.reports.at(2).record.interface.empty());
    // Missing parts are left out of the text altogether, not written as null or as an empty list,
    // so files without them keep their form.
    EXPECT_EQ(trace_file_text(back).find("interface"), std::string::npos);
    EXPECT_EQ(trace_file_text(back).find("mpls"), std::string::npos);
}

// A multipath trace in rounds: the discovery's answers with their flows,
// then rounds that watched both branches of hop 2; flow 2 moved in round 3
// and the flows through 10.0.2.2 lost half their probes to the destination.
saved_trace watched_file()
{
    saved_trace file;
    file.host = "h";
    // Watched rounds are accepted only with 0 here; the first refusal case in the test below sets
    // it to 1 and expects an error.
    file.rounds = 0;
    std::vector<trace_report>& r = file.reports;
    trace_report dest;
    dest.kind = trace_report::what::destination;
    dest.text = "10.0.3.9";
    r.push_back(dest);
    const auto answer = [&](int hop, const char* from, uint16_t flow) {
        trace_report a;
        a.kind = trace_report::what::answer;
        a.record.kind = 1;
        a.record.hop = a.record.ttl = hop;
        a.record.address = from;
        a.record.tcp_reply = true;
        a.record.rtt_ms = 2.0 * hop;
        a.record.flow = flow;
        r.push_back(a);
    };
    for (uint16_t flow = 1; flow <= 2; ++flow) {
        answer(1, "10.0.1.1", flow);
        answer(2, flow == 1 ? "10.0.2.1" : "10.0.2.2", flow);
        answer(3, "10.0.3.9", flow);
    }
    for (int round = 1; round <= 4; ++round) {
        trace_report w;
        w.kind = trace_report::what::branch_round;
        // The round is held twice, in the report and in its watch, and both are set together so
        // that they agree.
        w.round = w.watch.round = round;
        w.watch.time_ms = 1000.0 * round;
        for (uint16_t flow = 1; flow <= 2; ++flow) {
            const bool moved = flow == 2 && round >= 3;
            const char* at2 = flow == 1 || moved ? "10.0.2.1" : "10.0.2.2";
            w.watch.probes.push_back({flow, 2, false, true, at2, false, 4.0});
            const bool lost = flow == 2 && !moved && round == 2;
            // A lost probe carries an empty address and a time of 0. The reader refuses an
            // unanswered probe that names an address.
            w.watch.probes.push_back(
                {flow, 5, true, !lost, lost ? "" : "10.0.3.9", !lost, lost ? 0.0 : 6.5});
        }
        r.push_back(w);
    }
    trace_report end;
    end.kind = trace_report::what::ended;
    end.how = trace_end::stopped;
    r.push_back(end);
    return file;
}

// Keeps the Log lines alone, for a test that looks for one exact route change line.
struct log_sink : session_listener {
    std::vector<wxString> lines;
    void on_log_line(const wxString& line) override { lines.push_back(line); }
    void on_hop_changed(const trace_session&, const hop_update&) override {}
};

TEST(trace_file, watched_branches_replay_as_they_ran)
{
    const saved_trace file = watched_file();
    trace_session ran;
    log_sink ran_log;
    // Each report is copied, so file is still as it was built when it is written out below,
    // whatever apply_report() does with its argument.
    for (trace_report item : file.reports) apply_report(ran, &ran_log, item, report_hooks{});
    ASSERT_EQ(ran.branches().rounds(), 4);
    ASSERT_EQ(ran.branches().moves().size(), 1u);
    // The move in round 3 is recorded in branches(), while the flow table of hop 2 still names the
    // router found by the discovery.
    EXPECT_EQ(ran.hop(2).flows.router_of({probe_kind::tcp, 2}), "10.0.2.2");
    EXPECT_NE(std::find(ran_log.lines.begin(), ran_log.lines.end(),
                        "Route change at hop 2 in round 3 (3.000 s) : 10.0.2.2 -> 10.0.2.1 (flow 2)"),
              ran_log.lines.end());

    const std::string text = trace_file_text(file);
    saved_trace back;
    std::string reason;
    ASSERT_TRUE(read_trace_file(text, back, reason)) << reason;
    EXPECT_EQ(trace_file_text(back), text);
    trace_session replayed;
    log_sink replayed_log;
    replay_trace(back, replayed, &replayed_log);
    EXPECT_EQ(branch_csv(replayed.branches()), branch_csv(ran.branches()));
    // Two empty texts would be equal as well, so the comparison above counts only if there is
    // something in them.
    EXPECT_NE(branch_csv(replayed.branches()), "");
    EXPECT_EQ(replayed.hop(2).flows.router_of({probe_kind::tcp, 2}), "10.0.2.2");
    EXPECT_EQ(json_text(replayed, true), json_text(ran, true));

    // Each case makes one edit to the valid text. In "rounds again" the second watched round is
    // numbered 1 like the first, so the rounds no longer rise; the time in the pattern pins the
    // edit to that report.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a watched round in a one-shot trace", replaced(text, "\"rounds\":0", "\"rounds\":1"),
         "round"},
        {"rounds again", replaced(text, "\"round\":2,\"time_ms\":2000", "\"round\":1,\"time_ms\":2000"),
         "out of order"},
        {"an unanswered probe from someone",
         replaced(text, "\"answered\":false,\"address\":\"\"", "\"answered\":false,\"address\":\"10.0.3.9\""),
         "an unanswered probe has an address"},
        {"flow 0", replaced(text, "{\"flow\":1,\"ttl\":2", "{\"flow\":0,\"ttl\":2"), "out of range"},
        {"TTL beyond the hops", replaced(text, "\"ttl\":5", "\"ttl\":30"), "\"ttl\" is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reason.clear();
        EXPECT_FALSE(read_trace_file(c.bytes, back, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// A path MTU search's result is kept and replays into the session; a
// file without one reads as before.
TEST(trace_file, path_mtu_is_kept)
{
    const char* const found =
        "{\"kind\":\"path_mtu\",\"mtu\":1400,\"hop\":4,\"reported_by\":0,"
        "\"black_hole\":true,\"probes\":16},\n";
    const std::string text =
        replaced(good_file(), "{\"kind\":\"ended\"", std::string(found) + "{\"kind\":\"ended\"");
    saved_trace back;
    std::string reason;
    ASSERT_TRUE(read_trace_file(text, back, reason)) << reason;
    // The last three characters of found, the closing brace, comma and line break, are dropped
    // before the search, so the match ends after the probe count and does not depend on what
    // follows.
    EXPECT_NE(trace_file_text(back).find(std::string(found, std::strlen(found) - 3)),
              std::string::npos)
        << trace_file_text(back);
    trace_session session;
    replay_trace(back, session, nullptr);
    ASSERT_TRUE(session.path_mtu().has_value());
    EXPECT_EQ(*session.path_mtu(), (path_mtu_result{1400, 4, 0, true, 16}));
    ASSERT_TRUE(read_trace_file(good_file(), back, reason)) << reason;
    // Replays into the session that already holds a path MTU. That it is gone afterwards shows
    // that a replay starts the session afresh and does not add to what was there.
    replay_trace(back, session, nullptr);
    EXPECT_FALSE(session.path_mtu().has_value());
    EXPECT_FALSE(read_trace_file(replaced(text, "\"hop\":4,\"reported_by\"",
                                          "\"hop\":40,\"reported_by\""),
                                 back, reason));
}

TEST(trace_file, bad_files_are_refused_with_a_reason)
{
    const std::string good = good_file();
    const std::string with_router = replaced(good, "\"elapsed_ms\":3,", router_said);
    saved_trace read;
    std::string reason;
    // The unspoiled text has to be accepted first; only then can each refusal below be put down to
    // its one edit.
    ASSERT_TRUE(read_trace_file(good, read, reason)) << reason;
    ASSERT_EQ(read.reports.size(), 6u);

    // Several values sit just past a limit: a reply_ttl of 256 does not fit a byte, and 1048576 is
    // 2 to the power of 20, one more than a 20-bit MPLS label can hold. The text of "huge" stays
    // valid JSON, as only spaces are added, so its size alone can be the ground for refusal. A
    // reply_ttl of 0 is refused because an unknown TTL has to be left out.
    const struct {
        const char* name;
        std::string bytes;
        // A part of the expected message, not the whole of it, so that a case fails if the file is
        // refused on some other ground.
        const char* reason;
    } cases[] = {
        {"empty", "", "not JSON"},
        {"cut short", good.substr(0, good.size() / 2), "not JSON"},
        {"not JSON", "hop 1 10.0.1.1\n", "not JSON"},
        {"another document", "{\"destination\":\"10.0.3.1\"}", "not a PathFinch trace file"},
        {"other version", replaced(good, "\"version\":1", "\"version\":2"), "another version"},
        {"hop out of range", replaced(good, "\"hop\":1", "\"hop\":30"), "\"hop\" is out of range"},
        {"port 0", replaced(good, "\"port\":80", "\"port\":0"), "\"port\" is out of range"},
        {"huge number", replaced(good, "\"started_us\":1", "\"started_us\":18446744073709551615"), "out of range"},
        {"negative time", replaced(good, "\"rtt_ms\":1.5", "\"rtt_ms\":-1"), "out of range"},
        {"wrong type", replaced(good, "\"tcp\":true", "\"tcp\":1"), "not true or false"},
        {"text as number", replaced(good, "\"host_name\":\"a\"", "\"host_name\":7"), "not text"},
        {"no address", replaced(good, "\"address\":\"10.0.1.1\",\"round\"", "\"address\":\"10.0.1.1\\u202e\",\"round\""), "no IP address"},
        {"unknown field", replaced(good, "\"reset\":false", "\"reset\":false,\"x\":1"), "unknown fields"},
        {"missing field", replaced(good, "\"reset\":false,", ""), "has no \"reset\""},
        {"TTL out of range", replaced(good, "\"reset\":false", "\"reset\":false,\"reply_ttl\":256"), "\"reply_ttl\" is out of range"},
        {"unknown TTL written", replaced(good, "\"reset\":false", "\"reset\":false,\"reply_ttl\":0"), "\"reply_ttl\" is out of range"},
        {"unknown kind", replaced(good, "\"kind\":\"lookup\"", "\"kind\":\"lookout\""), "unknown kind"},
        {"unknown end", replaced(good, "\"stopped\"", "\"paused\""), "unknown way"},
        {"answer outside its round", replaced(good, "\"round\":1,\"tcp\"", "\"round\":2,\"tcp\""), "no open round"},
        {"round closed before it started", replaced(good, "\"round_started\",\"round\":1", "\"round_started\",\"round\":2"), "out of order"},
        {"invalid UTF-8", replaced(good, "\"host_name\":\"a\"", "\"host_name\":\"\xff\""), "not JSON"},
        {"nested deep", "{\"format\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "not JSON"},
        {"huge", good + std::string(trace_file_max_bytes, ' '), "larger than"},
        {"interface name not printable", replaced(with_router, "left1", "le\\u001bft"), "not printable"},
        {"interface field unknown", replaced(with_router, "\"mtu\":null", "\"mtu\":null,\"x\":1"), "unknown fields"},
        {"interface address bad", replaced(with_router, "\"10.0.0.2\"", "\"10.0.0\""), "no IP address"},
        {"interface saying nothing", replaced(good, "\"elapsed_ms\":3,", "\"elapsed_ms\":3,\"interface\":{\"name\":\"\",\"ifindex\":null,\"address\":null,\"mtu\":null},"), "says nothing"},
        {"label out of range", replaced(with_router, "24001", "1048576"), "out of range"},
        {"empty label stack", replaced(good, "\"elapsed_ms\":3,", "\"elapsed_ms\":3,\"mpls\":[],"), "not a label stack"},
        {"long text", replaced(good, "\"host_name\":\"a\"", "\"host_name\":\"" + std::string(trace_file_max_text + 1, 'a') + "\""), "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saved_trace untouched;
        // A mark in the output argument: read_trace_file() must leave it alone when it refuses,
        // also where the fault comes late, after good reports.
        untouched.host = "kept";
        // Cleared for each case, so that the message of the case before cannot satisfy the search.
        reason.clear();
        EXPECT_FALSE(read_trace_file(c.bytes, untouched, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The reason has to stay on one line, even when the spoiled input itself contains line
        // breaks.
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_EQ(untouched.host, "kept");  // nothing half read
    }
}

}  // namespace
