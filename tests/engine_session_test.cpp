// The trace engine with a scripted prober: the trace session it keeps, the
// lookups it owns and what it reports to its front end, without root or a
// network. Lookups run a test job instead of name and whois queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/init.h>

#include "wx_environment.h"
#include "engine_sink.h"
#include "pathfinch.h"
#include "icmp_extension_fixtures.h"
#include "reply_fixtures.h"
#include "scripted_prober.h"

namespace {

constexpr const char* destination = "203.0.113.80";

scripted_answer answer(double at_ms, reply_kind kind, int hop, const std::string& address,
                       unsigned burst = 0)
{
    scripted_answer a;
    a.at_ms = at_ms;
    a.kind = kind;
    a.hop = hop;
    a.address = address;
    a.burst = burst;
    return a;
}

scripted_answer te_tcp(int hop, const std::string& from, double at = 1) { return answer(at, reply_kind::tcp_time_exceeded, hop, from); }
scripted_answer te_icmp(int hop, const std::string& from, double at = 1) { return answer(at, reply_kind::icmp_time_exceeded, hop, from); }
scripted_answer syn_ack(int hop, double at = 2) { return answer(at, reply_kind::tcp_answer, hop, destination); }
scripted_answer echo(int hop, double at = 2) { return answer(at, reply_kind::echo_reply, hop, destination); }
scripted_answer unreachable(reply_kind kind, int hop, const std::string& from, int code)
{
    scripted_answer a = answer(1.5, kind, hop, from);
    a.code = code;
    return a;
}
scripted_answer tcp_unreachable(int hop, const std::string& from, int code) { return unreachable(reply_kind::tcp_unreachable, hop, from, code); }
scripted_answer icmp_unreachable(int hop, const std::string& from, int code) { return unreachable(reply_kind::icmp_unreachable, hop, from, code); }

// Counts the lookups it runs and answers with the address as host name.
struct counting_lookup {
    std::shared_ptr<std::map<std::string, int>> runs = std::make_shared<std::map<std::string, int>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();

    pathfinch::lookup_job job() const
    {
        return [runs = runs, lock = lock](const wxString& address, const std::atomic<bool>&) {
            {
                std::lock_guard<std::mutex> guard(*lock);
                ++(*runs)[address.ToStdString()];
            }
            hop_record record;
            record.kind = 2;
            record.address = address;
            record.host_name = "name-of-" + address;
            record.owner = "OWNER";
            return record;
        };
    }
    int count(const std::string& address) const
    {
        std::lock_guard<std::mutex> guard(*lock);
        const auto found = runs->find(address);
        return found == runs->end() ? 0 : found->second;
    }
};

// One engine on a script, tracing the destination until `done` or 5 s.
struct scripted_trace {
    engine_sink sink;
    counting_lookup lookups;
    std::unique_ptr<pathfinch> engine;

    explicit scripted_trace(std::vector<scripted_answer> script, std::string local = "10.0.0.1")
    {
        engine = std::make_unique<pathfinch>(
            &sink, std::make_unique<scripted_prober>(std::move(script), std::move(local)));
        engine->set_lookup(lookups.job());
    }

    const trace_session& session() const { return engine->session(); }

    void run(const std::function<bool()>& done)
    {
        ASSERT_TRUE(engine->start_trace(destination));
        EXPECT_TRUE(pump_until(done, 5));
        engine->stop_trace();
        pump_until([this] { return engine->pending_lookups() == 0; }, 5);
        pump_for(0.02);
    }
};

struct session_case {
    const char* name;
    std::vector<scripted_answer> script;
    bool reached;
    int destination_hop;
    int end_hop;
    bool complete;
    int deepest;
};

// Scripted bursts through the engine into its session: which hops answered,
// whether the destination was reached and whether the trace is complete.
TEST(trace_session, scripted_bursts)
{
    const std::string r1 = "10.0.1.1", r2 = "10.0.2.1", other = "10.0.2.9";
    const session_case cases[] = {
        {"every hop both kinds",
         {te_tcp(1, r1), te_icmp(1, r1), te_tcp(2, r2), te_icmp(2, r2), syn_ack(3), echo(3)},
         true, 3, 3, true, 3},
        {"silent hop below the destination",
         {te_tcp(1, r1), te_icmp(1, r1), syn_ack(3), echo(3)}, true, 3, 3, false, 3},
        {"router answering one kind", {te_tcp(1, r1), te_icmp(1, r1), te_tcp(2, r2), syn_ack(3)},
         true, 3, 3, false, 3},
        {"destination by TCP only", {te_tcp(1, r1), te_icmp(1, r1), syn_ack(2)}, true, 2, 2, false,
         2},
        {"destination by echo only", {te_tcp(1, r1), te_icmp(1, r1), echo(2)}, false, 0, 0, false,
         2},
        {"nothing but routers", {te_tcp(1, r1), te_icmp(2, r2)}, false, 0, 0, false, 2},
        {"two addresses at one hop",
         {te_tcp(1, r1), te_icmp(1, r1), te_tcp(2, r2), te_icmp(2, other), syn_ack(3), echo(3)},
         true, 3, 3, true, 3},
        {"no answer at all", {}, false, 0, 0, false, 0},
        // An unreachable ends the path of its probe kind, from the
        // destination (which is then not reached) or from a router.
        {"destination refusing with port unreachable",
         {te_tcp(1, r1), te_icmp(1, r1), tcp_unreachable(2, destination, 3), echo(2)}, false, 0,
         2, true, 2},
        {"router answering network unreachable",
         {te_tcp(1, r1), te_icmp(1, r1), tcp_unreachable(2, r1, 0), icmp_unreachable(2, r1, 0)},
         false, 0, 2, true, 2},
        {"hop below the unreachable still silent",
         {te_tcp(1, r1), tcp_unreachable(2, r1, 0), icmp_unreachable(2, r1, 0)}, false, 0, 2,
         false, 2},
        // Hop 2 cannot answer the echo probe behind the router that refused it.
        {"router refusing the echo probes only",
         {te_tcp(1, r1), icmp_unreachable(1, r1, 13), te_tcp(2, r2), syn_ack(3)}, true, 3, 3,
         true, 3},
        {"echo refused at the destination, TCP answered",
         {te_tcp(1, r1), te_icmp(1, r1), syn_ack(2), icmp_unreachable(2, destination, 13)}, true,
         2, 2, true, 2},
        // Something at hop 2 answers TCP in the destination's name while the
        // echo probes go on: the trace waits for the destination's echo reply.
        {"echo going on past the TCP answer",
         {te_tcp(1, r1), te_icmp(1, r1), syn_ack(2), te_icmp(2, r2), te_icmp(3, other)}, true, 2,
         2, false, 3},
        {"echo going on past the TCP answer to the destination",
         {te_tcp(1, r1), te_icmp(1, r1), syn_ack(2), te_icmp(2, r2), te_icmp(3, other), echo(4)},
         true, 2, 2, true, 4},
    };
    for (const session_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_trace trace(c.script);
        trace.run([&] { return trace.sink.records().size() >= c.script.size() + 1; });
        const trace_session& session = trace.session();
        EXPECT_EQ(session.destination(), destination);
        EXPECT_EQ(session.reached(), c.reached);
        EXPECT_EQ(session.destination_hop(), c.destination_hop);
        EXPECT_EQ(session.end_hop(), c.end_hop);
        EXPECT_EQ(session.complete(), c.complete);
        EXPECT_EQ(session.deepest_answered(), c.deepest);
        EXPECT_EQ(session.record(0).address, "10.0.0.1");
        EXPECT_EQ(session.replies().size(), c.script.size());
    }
}

// Both probe kinds of a hop, a second address at the same hop and the same
// address twice: one lookup per distinct address, and its result fills every
// hop where that address answered.
TEST(trace_session, one_lookup_per_address_fills_every_hop_it_answered)
{
    const std::string r1 = "10.0.1.1", r2 = "10.0.2.1", other = "10.0.2.9";
    scripted_trace trace({te_tcp(1, r1), te_icmp(1, r1), te_tcp(2, r2), te_icmp(2, other),
                          te_tcp(2, r2, 3), te_tcp(3, r1), syn_ack(4)});
    trace.run([&] { return trace.sink.records().size() >= 8; });
    for (const std::string& address : {r1, r2, other, std::string(destination)})
        EXPECT_EQ(trace.lookups.count(address), 1) << address;
    const trace_session& session = trace.session();
    const std::vector<router_answers>& at2 = session.hop(2).routers;
    ASSERT_EQ(at2.size(), 2u);
    EXPECT_EQ(at2[0].address, r2);
    EXPECT_EQ(at2[0].tcp, 2);
    EXPECT_EQ(at2[1].address, other);
    EXPECT_EQ(at2[1].icmp, 1);
    EXPECT_EQ(session.hop(2).flows.routers(), (std::vector<wxString>{r2, other}));
    EXPECT_TRUE(session.hop(2).tcp.answered);
    EXPECT_EQ(session.hop(2).tcp.address, r2);
    EXPECT_EQ(session.hop(2).icmp.address, other);
    EXPECT_EQ(session.record(1).host_name, "name-of-" + r1);
    EXPECT_EQ(session.record(3).host_name, "name-of-" + r1);
    EXPECT_EQ(session.record(4).owner, "OWNER");
    EXPECT_EQ(trace.engine->pending_lookups(), 0);
    // The local machine is not looked up.
    EXPECT_EQ(trace.lookups.count("10.0.0.1"), 0);
}

// Captured frames through the real matcher: the first TCP answer and the
// first echo reply count; a second SYN-ACK does not move the destination.
TEST(trace_session, captured_frames_through_the_matcher)
{
    auto frame = [](double at, const char* hex) {
        scripted_answer a;
        a.at_ms = at;
        a.frame = fixture::from_hex(hex);
        return a;
    };
    // The host of the captures is 192.0.2.2.
    scripted_trace trace({frame(1, fixture::te_tcp_hop1), frame(1.1, fixture::te_icmp_hop1),
                          frame(1.2, fixture::te_tcp_hop2), frame(1.3, fixture::te_icmp_hop2),
                          frame(1.4, fixture::syn_ack_hop3), frame(1.5, fixture::echo_reply_hop3),
                          frame(1.6, fixture::syn_ack_hop3), frame(1.7, fixture::host_rst)},
                         "192.0.2.2");
    trace.engine->set_lookups(false);
    trace.run([&] { return trace.sink.records().size() >= 7; });
    const trace_session& session = trace.session();
    EXPECT_TRUE(session.complete());
    EXPECT_EQ(session.destination_hop(), 3);
    EXPECT_EQ(session.record(1).address, "192.0.2.1");
    EXPECT_EQ(session.record(2).address, "198.51.100.2");
    EXPECT_TRUE(session.record(3).tcp_reply && session.record(3).icmp_reply);
    EXPECT_EQ(session.replies().size(), 6u);
    EXPECT_EQ(trace.engine->pending_lookups(), 0);
}

// Routers that name their interface, through the real matcher (frames of a
// bed whose client is 10.0.0.1): the hop and its router take it, and an
// answer of the same router that names none keeps it.
TEST(trace_session, interfaces_through_the_matcher)
{
    auto frame = [](double at, const char* hex, size_t cut = 0) {
        scripted_answer a;
        a.at_ms = at;
        a.frame = extension_fixture::from_hex(hex);
        if (cut != 0) a.frame.resize(cut);
        return a;
    };
    // The echo answer cut after its quote: no extensions left.
    scripted_trace trace({frame(1, extension_fixture::tcp_hop1_v4),
                          frame(1.1, extension_fixture::echo_hop1_v4, 14 + 20 + 8 + 128),
                          frame(1.2, extension_fixture::tcp_hop3_v4)});
    trace.engine->set_lookups(false);
    trace.run([&] { return trace.sink.records().size() >= 4; });
    const trace_session& session = trace.session();
    ASSERT_TRUE(session.record(1).icmp_reply && session.record(1).tcp_reply);
    EXPECT_EQ(session.record(1).interface.name, "left1");
    EXPECT_EQ(session.record(1).interface.mtu, std::optional<uint32_t>(1500));
    ASSERT_EQ(session.hop(1).routers.size(), 1u);
    EXPECT_EQ(session.hop(1).routers[0].interface, session.record(1).interface);
    EXPECT_EQ(session.record(3).interface.name, "left3");
    EXPECT_TRUE(session.record(2).interface.empty());
    // The replies keep what each answer said.
    ASSERT_EQ(session.replies().size(), 3u);
    EXPECT_EQ(session.replies()[0].record.interface.name, "left1");
    EXPECT_TRUE(session.replies()[1].record.interface.empty());
}

// A destination that refuses both probe kinds, through the real matcher:
// it is the last hop, with the codes of its unreachables and their words on
// the log; its unreachable for a deeper probe is not a hop.
TEST(trace_session, unreachables_through_the_matcher)
{
    auto frame = [](double at, const char* hex) {
        scripted_answer a;
        a.at_ms = at;
        a.frame = fixture::from_hex(hex);
        return a;
    };
    scripted_answer deeper = frame(1.6, fixture::port_unreachable_hop3);
    deeper.frame[47] = 0x54;  // quoted identification 50004
    deeper.frame[69] = 0xd6;  // quoted sequence base + 4
    scripted_trace trace({frame(1, fixture::te_tcp_hop1), frame(1.1, fixture::te_icmp_hop1),
                          frame(1.2, fixture::te_tcp_hop2), frame(1.3, fixture::te_icmp_hop2),
                          frame(1.4, fixture::port_unreachable_hop3),
                          frame(1.5, fixture::admin_prohibited_echo_hop3), deeper},
                         "192.0.2.2");
    trace.engine->set_lookups(false);
    trace.run([&] { return trace.sink.records().size() >= 7; });
    const trace_session& session = trace.session();
    EXPECT_FALSE(session.reached());
    EXPECT_EQ(session.end_hop(), 3);
    EXPECT_TRUE(session.complete());
    EXPECT_EQ(session.deepest_answered(), 3);
    const hop_record& last = session.record(3);
    EXPECT_EQ(last.address, destination);
    EXPECT_TRUE(last.tcp_reply && last.icmp_reply);
    EXPECT_EQ(last.tcp_unreachable, 3);
    EXPECT_EQ(last.icmp_unreachable, 13);
    EXPECT_EQ(session.hop(3).tcp.unreachable, 3);
    EXPECT_EQ(session.record(2).tcp_unreachable, no_unreachable);
    EXPECT_EQ(session.replies().size(), 6u);
    const auto logs = trace.sink.logs();
    const std::pair<const char*, const char*> lines[] = {
        {"TCP Reply TTL : 3 , IP : 203.0.113.80 , Time : ", " , port unreachable"},
        {"ICMP Reply TTL : 3 , IP : 203.0.113.80 , Time : ", " , administratively prohibited"},
    };
    for (const auto& [start, end] : lines) {
        const auto is_line = [&](const wxString& line) {
            return line.StartsWith(start) && line.EndsWith(end);
        };
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(), is_line), 1) << end;
    }
}

// Destinations that no trace can mean anything for are refused on the
// trace thread with one log line, before the prober opens anything.
TEST(trace_session, refused_destinations_send_nothing)
{
    const struct {
        const char* host;
        const char* line;
    } cases[] = {
        {"127.0.0.1", "Cannot trace 127.0.0.1 : it is a loopback address"},
        {"224.0.0.1", "Cannot trace 224.0.0.1 : it is a multicast address"},
        {"10.0.0.1", "Cannot trace 10.0.0.1 : it is this machine"},
        {"10.0.0.255", "Cannot trace 10.0.0.255 : it is the broadcast address of a local network"},
        {"0.1.2.3", "Cannot trace 0.1.2.3 : it is an address of this network (0.0.0.0/8), which no "
                    "router forwards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        scripted_trace trace({syn_ack(1)});
        pathfinch& engine = *trace.engine;
        ASSERT_TRUE(engine.start_trace(c.host));
        EXPECT_TRUE(pump_until([&] { return !trace.sink.ends.empty(); }, 5));
        EXPECT_EQ(trace.sink.ends, std::vector<trace_end>{trace_end::could_not_run});
        engine.stop_trace();
        pump_for(0.02);
        const std::vector<wxString> expected = {
            "Local IP address : 10.0.0.1",
            "Starting sniffer thread...\n",
            "Thread starting\n",
            wxString("Will now resolve : ") + c.host,
            "Valid IP provided",
            c.line,
            "Shutting Down ...",
            "Done",
        };
        EXPECT_EQ(trace.sink.logs(), expected);
        EXPECT_TRUE(trace.sink.records().empty());
        EXPECT_EQ(engine.session().destination(), c.host);
        EXPECT_NE(engine.session().refusal(), "");
    }
}

// Settings the engine cannot run together are refused with one line, and
// no trace starts.
TEST(trace_session, watched_branches_of_several_targets_are_refused_once)
{
    scripted_trace trace({syn_ack(1)});
    pathfinch& engine = *trace.engine;
    engine.set_multipath(true);
    engine.set_rounds(3, 1.0);
    EXPECT_FALSE(engine.start_traces({destination, "10.0.0.77"}));
    pump_for(0.05);
    EXPECT_FALSE(engine.is_tracing());
    EXPECT_TRUE(trace.sink.ends.empty());
    const std::vector<wxString> expected = {
        "Local IP address : 10.0.0.1",
        "Cannot trace : the branches of one target are watched in rounds, not those of several",
    };
    EXPECT_EQ(trace.sink.logs(), expected);
}

// UDP probes through a prober that does not send them are refused the same
// way.
TEST(trace_session, udp_through_a_prober_without_it_is_refused)
{
    scripted_trace trace({syn_ack(1)});
    pathfinch& engine = *trace.engine;
    engine.set_udp_port(443);
    EXPECT_FALSE(engine.start_trace(destination));
    pump_for(0.05);
    EXPECT_FALSE(engine.is_tracing());
    const std::vector<wxString> expected = {
        "Local IP address : 10.0.0.1",
        "Cannot trace : this prober does not send UDP probes",
    };
    EXPECT_EQ(trace.sink.logs(), expected);
}

// The port set before a trace reaches the prober, the session and the line
// that opens the trace; port 80 keeps that line as it always was.
TEST(trace_session, port_of_each_trace)
{
    scripted_trace trace({syn_ack(1)});
    pathfinch& engine = *trace.engine;
    auto& probes = dynamic_cast<scripted_prober&>(engine.probes());
    const struct {
        uint16_t port;
        const char* line;
    } cases[] = {
        {443, "Starting sniffer thread for TCP port 443...\n"},
        {80, "Starting sniffer thread...\n"},
        {1, "Starting sniffer thread for TCP port 1...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        engine.set_port(c.port);
        const size_t logged = trace.sink.events.size();
        trace.run([&] { return engine.session().reached(); });
        EXPECT_EQ(probes.opened_port(), c.port);
        EXPECT_EQ(engine.session().port(), c.port);
        const std::vector<wxString> logs = trace.sink.logs(logged);
        const auto opening = std::find_if(logs.begin(), logs.end(), [](const wxString& line) {
            return line.StartsWith("Starting sniffer thread");
        });
        ASSERT_NE(opening, logs.end());
        EXPECT_EQ(*opening, c.line);
    }
}

// Answers the trace thread reported before the next trace started are
// never applied to the new trace, and what the listener saw belongs to the
// trace it was told about.
TEST(trace_session, answers_of_an_older_trace_arriving_late)
{
    const std::string r1 = "10.0.1.1";
    scripted_trace trace({answer(1, reply_kind::tcp_time_exceeded, 1, r1, 1),
                          answer(1, reply_kind::tcp_time_exceeded, 2, "10.0.2.1", 1),
                          answer(30, reply_kind::icmp_time_exceeded, 1, r1, 2)});
    pathfinch& engine = *trace.engine;
    ASSERT_TRUE(engine.start_trace(destination));
    // Let the first burst's answers be reported, but not applied.
    wxMilliSleep(100);
    engine.stop_trace();
    ASSERT_TRUE(engine.start_trace(destination));
    const unsigned second = engine.current_trace();
    EXPECT_TRUE(pump_until([&] { return engine.session().record(1).icmp_reply; }, 5));
    engine.stop_trace();
    pump_for(0.05);
    const trace_session& session = engine.session();
    EXPECT_EQ(session.number(), second);
    EXPECT_FALSE(session.record(1).tcp_reply) << "an answer of the first trace was applied";
    EXPECT_TRUE(session.record(2).address.empty());
    for (const hop_record& record : trace.sink.records()) EXPECT_EQ(record.trace, second);
}

// A lookup that ends after Stop still completes its hop (the window keeps
// filling its rows); once the next trace has started, an older lookup that
// ends reports nothing.
TEST(trace_session, lookup_finishing_after_stop)
{
    auto gate = std::make_shared<std::atomic<bool>>(false);
    scripted_trace trace({te_tcp(1, "10.0.1.1"), syn_ack(2)});
    trace.engine->set_lookup([gate](const wxString& address, const std::atomic<bool>&) {
        while (!gate->load()) wxMilliSleep(2);
        hop_record record;
        record.kind = 2;
        record.address = address;
        record.host_name = "late-name";
        return record;
    });
    pathfinch& engine = *trace.engine;
    ASSERT_TRUE(engine.start_trace(destination));
    ASSERT_TRUE(pump_until([&] { return engine.session().reached(); }, 5));
    engine.stop_trace();
    EXPECT_EQ(engine.pending_lookups(), 2);
    gate->store(true);
    EXPECT_TRUE(pump_until([&] { return engine.pending_lookups() == 0; }, 5));
    EXPECT_EQ(engine.session().record(1).host_name, "late-name");
    EXPECT_EQ(trace.sink.lookups.size(), 2u);
}

// Stop in the middle of 29 lookups that wait for their cancellation, then
// destroy the engine: every lookup thread has ended and nothing more was
// reported. (The sanitizer build checks for leaks on top.)
TEST(trace_session, destroyed_in_the_middle_of_slow_lookups)
{
    std::vector<scripted_answer> script;
    for (int hop = 1; hop <= 29; ++hop)
        script.push_back(te_tcp(hop, "10.0." + std::to_string(hop) + ".1"));
    auto running = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<std::atomic<int>>(0);
    engine_sink sink;
    {
        pathfinch engine(&sink, std::make_unique<scripted_prober>(script));
        engine.set_lookup([running, started](const wxString& address,
                                             const std::atomic<bool>& cancelled) {
            ++*running;
            ++*started;
            while (!cancelled.load()) wxMilliSleep(2);
            --*running;
            hop_record record;
            record.kind = 2;
            record.address = address;
            return record;
        });
        ASSERT_TRUE(engine.start_trace(destination));
        ASSERT_TRUE(pump_until([&] { return sink.records().size() == 30; }, 5));
        engine.stop_trace();
        EXPECT_TRUE(pump_until([&] { return *started >= 8; }, 5));
        EXPECT_LE(*running, 8) << "more lookups at once than the pool's bound";
        EXPECT_EQ(engine.pending_lookups(), 29);
    }
    EXPECT_EQ(*running, 0);
    const size_t reported = sink.events.size();
    pump_for(0.1);
    EXPECT_EQ(sink.events.size(), reported);
    EXPECT_TRUE(sink.lookups.empty());
}

}  // namespace
