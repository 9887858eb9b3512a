// The engine and pathfinch-cli under faults and load in a test bed: the
// capture device deleted in the middle of a trace, 200 starts and stops in
// quick succession, and 50,000 unrelated frames per second on the client's
// link. Cases named InBed* run inside the bed's client namespace, started
// by the outer cases (PF_IN_BED=1, bed facts in PF_BED_*).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "engine_sink.h"
#include "pathfinch.h"
#include "process_counts.h"
#include "prober_pcap.h"
#include "testbed.h"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames the kernel dropped because a processor's input queue was full
// (the second column of /proc/net/softnet_stat, in hexadecimal).
long input_queue_drops()
{
    long total = 0;
    FILE* in = std::fopen("/proc/net/softnet_stat", "r");
    if (in == nullptr)
        return 0;
    unsigned long processed = 0, dropped = 0;
    char rest[512];
    while (std::fscanf(in, "%lx %lx", &processed, &dropped) == 2) {
        total += static_cast<long>(dropped);
        if (std::fgets(rest, sizeof rest, in) == nullptr)
            break;
    }
    std::fclose(in);
    return total;
}


// Runs one InBed case of this binary in the bed's client namespace and
// returns its output.
std::string run_in_client(const testbed& bed, const std::string& test, int timeout_s = 300)
{
    const std::string command =
        bed.in_client() + "env PF_IN_BED=1 PF_BED_HOPS=" + shell_quote(bed.value("hops")) +
        " timeout " + std::to_string(timeout_s) + " " + shell_quote(self_path()) +
        " --gtest_filter=InBed." + test + " 2>&1";
    const command_result result = run_command(command);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return result.output;
}

// The frame generator in the first router's namespace, sending out of its
// side of the client's link. Started in the background; finish() waits
// for it and returns its report.
class flood {
public:
    flood(const testbed& bed, int rate, double seconds)
    {
        const std::string router = words(bed.value("routers")).front();
        report_ = "/tmp/pf-flood-" + std::to_string(getpid());
        const std::string command = "ip netns exec " + router + " " + shell_quote(PF_FRAME_FLOOD) +
                                    " left " + std::to_string(rate) + " " +
                                    std::to_string(seconds) + " >" + report_ + " 2>&1 & echo $!";
        pid_ = std::atoi(run_command(command).output.c_str());
        // Until it has begun sending.
        for (int i = 0; i < 200 && read().find("ready") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~flood()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        std::remove(report_.c_str());
    }
    std::string finish()
    {
        for (int i = 0; i < 6000 && pid_ > 0 && kill(pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = -1;
        return read();
    }

private:
    std::string read() const
    {
        FILE* in = std::fopen(report_.c_str(), "r");
        std::string text;
        if (in != nullptr) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                text.append(buffer, n);
            std::fclose(in);
        }
        return text;
    }
    std::string report_;
    int pid_ = -1;
};

class InBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("PF_IN_BED") == nullptr)
            GTEST_SKIP() << "runs inside a test bed, started by the other cases of this binary";
        static wxInitializer initializer;
        ASSERT_TRUE(initializer.IsOk());
        hops = words(bed_env("HOPS"));
        ASSERT_FALSE(hops.empty());
    }

    // Hops 1..N that answered trace `trace`, by either probe kind.
    static std::set<int> answered(const engine_sink& sink, unsigned trace)
    {
        std::set<int> set;
        for (const hop_record& r : sink.records())
            if (r.trace == trace && r.hop >= 1)
                set.insert(r.hop);
        return set;
    }

    // Both probe kinds answered at every hop.
    bool complete(const engine_sink& sink, unsigned trace) const
    {
        std::set<std::pair<int, bool>> kinds;
        for (const hop_record& r : sink.records())
            if (r.trace == trace && r.hop >= 1)
                kinds.insert({r.hop, r.tcp_reply});
        return kinds.size() == 2 * hops.size();
    }

    std::vector<std::string> hops;
};

}  // namespace

// The link carrying the capture device is deleted while the trace waits
// for answers: the capture loop ends with a log line, the thread ends, and
// the next trace fails at once with a clear line instead of hanging (the
// routes went with the link).
TEST_F(InBed, LinkDeletedMidTrace)
{
    engine_sink sink;
    pathfinch engine(&sink);
    ASSERT_TRUE(engine.ready);
    // An address on the last link that no node holds: the routers answer,
    // the trace then waits for the destination for ever.
    const std::string silent = hops.back().substr(0, hops.back().rfind('.')) + ".99";
    ASSERT_TRUE(engine.start_trace(silent));
    ASSERT_TRUE(pump_until([&] { return answered(sink, engine.current_trace()).size() >= 2; }, 10));
    const size_t before = sink.events.size();
    ASSERT_EQ(std::system("ip link del eth0"), 0);
    const auto deleted = steady::now();
    ASSERT_TRUE(pump_until([&] { return !engine.is_tracing(); }, 10))
        << "the capture thread still runs after the link went";
    std::printf("capture thread ended %.3f s after the link was deleted\n", seconds_since(deleted));
    pump_for(0.05);
    bool reported = false;
    for (const wxString& line : sink.logs(before))
        reported = reported || line.StartsWith("pcap_loop failed : ");
    EXPECT_TRUE(reported) << "no log line says why the capture ended";

    const size_t second = sink.events.size();
    const auto started = steady::now();
    ASSERT_TRUE(engine.start_trace(silent));
    ASSERT_TRUE(pump_until([&] { return !engine.is_tracing(); }, 10));
    std::printf("the next trace failed after %.3f s\n", seconds_since(started));
    pump_for(0.05);
    bool failed = false;
    for (const wxString& line : sink.logs(second))
        failed = failed || line == "Cannot trace " + silent + " : this machine has no IPv4 route to it";
    EXPECT_TRUE(failed);
    engine.stop_trace();
    EXPECT_FALSE(engine.is_tracing());
    // The sink owns what is still queued.
    pump_for(0.05);
}

// 200 traces started and stopped in quick succession, the stop landing
// while resolving, sending and capturing: every thread is joined, no
// descriptor stays open, and records arrive in trace order (a front end
// that keeps the current trace's records sees none of an older one). Leaks
// show under the sanitizer build, when the process ends.
TEST_F(InBed, TwoHundredStartsAndStops)
{
    engine_sink sink;
    {
        pathfinch engine(&sink);
        ASSERT_TRUE(engine.ready);
        const std::string destination = hops.back();
        ASSERT_TRUE(engine.start_trace(destination));
        ASSERT_TRUE(pump_until([&] { return complete(sink, engine.current_trace()); }, 10));
        engine.stop_trace();
        pump_for(0.05);
        // The lookup pool keeps the threads it started; it may start more
        // during the storm, up to its bound.
        const int threads = threads_beside_pool(engine);
        const size_t pool_before = engine.lookup_threads_started();
        const int descriptors = count_entries("/proc/self/fd");
        const int pauses_us[] = {0, 50, 300, 1000, 3000, 10000};
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(engine.start_trace(destination));
            std::this_thread::sleep_for(std::chrono::microseconds(pauses_us[i % 6]));
            if (i % 3 == 0)
                wxAppConsole::GetInstance()->ProcessPendingEvents();
            engine.stop_trace();
            ASSERT_FALSE(engine.is_tracing());
        }
        pump_for(0.1);
        std::printf("lookup threads: %zu before the storm, %zu after\n", pool_before,
                    engine.lookup_threads_started());
        EXPECT_EQ(threads_beside_pool(engine), threads);
        EXPECT_TRUE(pool_within_bound(engine)) << engine.lookup_threads_started();
        // A lookup of a stopped trace may still hold its socket for a moment.
        EXPECT_TRUE(pump_until([&] { return count_entries("/proc/self/fd") == descriptors; }, 10))
            << count_entries("/proc/self/fd") << " descriptors, " << descriptors << " before";

        // A last trace after the storm is whole and alone.
        const size_t from = sink.events.size();
        ASSERT_TRUE(engine.start_trace(destination));
        const unsigned last = engine.current_trace();
        EXPECT_TRUE(pump_until([&] { return complete(sink, last); }, 10));
        engine.stop_trace();
        pump_for(0.05);
        unsigned previous = 0;
        for (const hop_record& r : sink.records()) {
            EXPECT_GE(r.trace, previous) << "a record of an older trace came late";
            previous = r.trace;
        }
        for (const hop_record& r : sink.records(from))
            EXPECT_EQ(r.trace, last);
        const auto logs = sink.logs();
        EXPECT_EQ(std::count(logs.begin(), logs.end(), wxString("Done")), 202);
    }
    pump_for(0.02);
}

// Traces while the client's link carries unrelated frames; the outer case
// keeps the generator running. With the capture filter every hop must
// answer; without it the figures only tell what the filter saves.
TEST_F(InBed, TracesUnderLoad)
{
    const int rounds = std::atoi(bed_env("ROUNDS").c_str());
    ASSERT_GT(rounds, 0);
    engine_sink sink;
    pathfinch engine(&sink);
    ASSERT_TRUE(engine.ready);
    for (bool filter : {true, false}) {
        static_cast<prober_pcap&>(engine.probes()).capture_filter = filter;
        int whole = 0, answers = 0, silent = 0;
        const double cpu_before = cpu_seconds();
        const auto started = steady::now();
        for (int i = 0; i < rounds; ++i) {
            const size_t from = sink.events.size();
            ASSERT_TRUE(engine.start_trace(hops.back()));
            const unsigned trace = engine.current_trace();
            const auto round_start = steady::now();
            const bool done = pump_until([&] { return complete(sink, trace); }, 2);
            // A trace keeps capturing until it is stopped.
            pump_until([&] { return seconds_since(round_start) >= 1.0; }, 1.0);
            engine.stop_trace();
            pump_for(0.02);
            whole += done ? 1 : 0;
            for (const hop_record& r : sink.records())
                answers += r.trace == trace && r.hop >= 1 ? 1 : 0;
            const size_t reported = answered(sink, trace).size();
            // Frames lost in the capture ring take some answers of a trace.
            // A trace without any answer, seen about once in a hundred
            // under the sanitizers on a busy machine with the filter on or
            // off, lost its burst before the capture: it is reported and
            // allowed once per mode.
            if (reported == 0) {
                ++silent;
                wxString log;
                for (const wxString& line : sink.logs(from))
                    log += line + "\n";
                std::printf("round %d (capture filter %s) had no answer; the engine's log:\n%s", i,
                            filter ? "on" : "off", static_cast<const char*>(log.utf8_str()));
            } else if (filter) {
                EXPECT_EQ(reported, hops.size()) << "round " << i;
            }
        }
        // The process's processor time per second of tracing: mostly the
        // capture thread handling frames.
        const double load = (cpu_seconds() - cpu_before) / seconds_since(started);
        std::printf("capture filter %s: %d of %d traces whole, %d of %zu answers, "
                    "%.0f ms processor time per second\n",
                    filter ? "on " : "off", whole, rounds, answers, 2 * hops.size() * rounds,
                    load * 1000);
        if (filter) {
            EXPECT_LE(silent, 1);
            EXPECT_GE(whole, rounds - silent);
        }
    }
}

TEST(Faults, CaptureDeviceDisappears)
{
    testbed bed;
    ASSERT_TRUE(bed.ok()) << bed.error();
    std::printf("%s", run_in_client(bed, "LinkDeletedMidTrace").c_str());
}

// pathfinch-cli in the middle of a trace when the link goes: it ends with
// a clear line and a failing status instead of waiting for ever.
TEST(Faults, CliWhenCaptureDeviceDisappears)
{
    testbed bed;
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string last = bed.hops().back();
    const std::string silent = last.substr(0, last.rfind('.')) + ".99";
    const std::string err = "/tmp/pf-cli-link-" + std::to_string(getpid());
    const auto started = steady::now();
    // Deleted a second after the start, when the routers have answered.
    const command_result result = run_command(
        "(sleep 1; ip -n " + bed.value("client") + " link del eth0) & " + bed.in_client() +
        "timeout 60 " + shell_quote(PF_CLI_PATH) + " --no-lookup --wait 40 " + silent + " 2>" +
        err + "; echo status=$?");
    const double took = seconds_since(started);
    const std::string log = run_command("cat " + err).output;
    std::remove(err.c_str());
    std::printf("pathfinch-cli ended %.3f s after its start (--wait 40)\n", took);
    EXPECT_NE(result.output.find("status=2"), std::string::npos) << result.output << log;
    EXPECT_LT(took, 30.0) << log;
    EXPECT_NE(log.find("log: pcap_loop failed : "), std::string::npos) << log;
}

TEST(Cycles, TwoHundredStartsAndStops)
{
    testbed bed;
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string output = run_in_client(bed, "TwoHundredStartsAndStops", 600);
    const size_t line = output.find("lookup threads: ");
    if (line != std::string::npos)
        std::printf("%s", output.substr(line, output.find('\n', line) - line + 1).c_str());
}

TEST(Load, FiftyThousandFramesPerSecondOnTheClientLink)
{
    testbed bed;
    ASSERT_TRUE(bed.ok()) << bed.error();
    const int rate = 50000;
    const int rounds = 10;
    // Long enough for the rounds with and without the filter; the
    // generator stops by itself at the count or after 1.5 times this.
    const double seconds = 35;
    // The flood fills the kernel's per-processor input queues, which then
    // drop frames of every kind, ARP included: a router that must ask for
    // the client's address again would lose a whole trace's answers, which
    // no capture can bring back. The neighbours on the flooded link are
    // fixed, so that what is measured is the capture.
    const std::string router = words(bed.value("routers")).front();
    const std::string client_mac =
        words(run_command(bed.in_client() + "cat /sys/class/net/eth0/address").output).at(0);
    ASSERT_EQ(run_command("ip -n " + router + " neigh replace 10.0.0.1 lladdr " + client_mac +
                          " dev left nud permanent && ip -n " + bed.value("client") +
                          " neigh replace 10.0.0.2 lladdr " + bed.value("gateway_mac") +
                          " dev eth0 nud permanent")
                  .status,
              0);
    const long dropped_before = input_queue_drops();
    flood generator(bed, rate, seconds);
    const std::string command =
        bed.in_client() + "env PF_IN_BED=1 PF_BED_ROUNDS=" + std::to_string(rounds) +
        " PF_BED_HOPS=" + shell_quote(bed.value("hops")) + " timeout 120 " +
        shell_quote(self_path()) + " --gtest_filter=InBed.TracesUnderLoad 2>&1";
    const command_result traces = run_command(command);
    const command_result cli = run_command(bed.in_client() + "timeout 60 " +
                                           shell_quote(PF_CLI_PATH) +
                                           " --no-lookup --format json " + bed.hops().back() +
                                           " 2>&1");
    const std::string report = generator.finish();
    std::printf("%s%s", traces.output.c_str(), report.c_str());
    std::printf("frames dropped by the kernel's input queues meanwhile: %ld\n",
                input_queue_drops() - dropped_before);
    EXPECT_EQ(traces.status, 0) << traces.output;
    EXPECT_NE(report.find("sent "), std::string::npos) << report;
    EXPECT_EQ(cli.status, 0) << cli.output;
    for (size_t i = 0; i < bed.hops().size(); ++i)
        EXPECT_NE(cli.output.find("\"address\": \"" + bed.hops()[i] + "\""), std::string::npos)
            << "hop " << i + 1 << " missing under load\n"
            << cli.output;
}
