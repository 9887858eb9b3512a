// pathfinch-cli: the trace engine and the hop lookups in a console event
// loop (pathfinch-cli --help tells how to call it).
// Engine log lines go to standard error as they arrive, the result to
// standard output. Exit status: 0 the destination answered over TCP, 1 it
// did not, 2 bad usage, missing privileges, an engine that is not ready or
// a host that does not resolve.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "cli_options.h"
#include "cli_output.h"
#include "cli_terminal.h"
#include "csv_export.h"
#include "events.h"
#include "geo_db.h"
#include "hop_merge.h"
#include "liveness.h"
#include "location.h"
#include "map_command.h"
#include "pathfinch.h"
#include "private_range.h"
#include "privileges_linux.h"
#include "public_address.h"
#include "reverse_dns.h"
#include "settings.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr double settle_seconds = 0.5;  // how long to wait for hops below the destination
constexpr int tick_ms = 20;

std::string own_path(const char* fallback)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(fallback);
}

class cli_app : public wxAppConsole {
public:
    cli_app(cli_options options, FILE* csv_file, diverted_stdout& streams)
        : options_(std::move(options)), csv_file_(csv_file), streams_(streams),
          out_(streams.result())
    {
    }

    bool OnInit() override
    {
        Connect(log_line_event, payload_event_handler(cli_app::on_log_line));
        Connect(hop_result_event, payload_event_handler(cli_app::on_hop_result));
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &cli_app::on_tick, this);
        engine_ = std::make_unique<pathfinch>(this);
        engine_->on_destination = [this](const wxString& text) { trace_.destination = text; };
        // After the construction lines, which are already queued.
        CallAfter(&cli_app::start);
        return true;
    }

    int OnRun() override
    {
        wxAppConsole::OnRun();
        return status_;
    }

    int OnExit() override
    {
        // Lookup threads still working post nothing from here on.
        alive_->end();
        engine_.reset();
        return wxAppConsole::OnExit();
    }

private:
    void start()
    {
        fetch_public_address();
        started_ = steady::now();
        if (options_.format == output_format::table && is_terminal(out_))
            live_ = std::make_unique<live_block>(out_);
        if (!engine_->start_trace(wxString::FromUTF8(options_.host.c_str()))) {
            fail(engine_->ready ? "pathfinch-cli: no host to trace"
                                : "pathfinch-cli: the engine is not ready (see the log)");
            return;
        }
        timer_.Start(tick_ms);
    }

    // The local machine's location is the one of its public address when its
    // own address is private.
    void fetch_public_address()
    {
        if (!options_.lookups || !engine_->ready || !is_private_address(engine_->local_address))
            return;
        const long timeout = std::lround(std::max(1.0, std::min(10.0, options_.wait_seconds)));
        public_address_ = fetch_url_text(settings::public_address_service, timeout);
    }

    void fail(const char* message)
    {
        // Behind the log lines still queued.
        CallAfter([this, message]() {
            std::fprintf(stderr, "%s\n", message);
            status_ = 2;
            ExitMainLoop();
        });
    }

    double seconds_since(steady::time_point t) const
    {
        return std::chrono::duration<double>(steady::now() - t).count();
    }

    void on_log_line(payload_event& event)
    {
        std::unique_ptr<wxString> text(static_cast<wxString*>(event.GetClientData()));
        if (!text)
            return;
        std::string line = "log: " + text->utf8_string();
        if (line.back() == '\n')
            line.pop_back();
        print_diagnostic(line);
    }

    void print_diagnostic(const std::string& line)
    {
        if (live_) {
            live_->print_above(line);
        } else {
            print_error_line(line);
        }
    }

    // What the whois and owner code wrote to standard output.
    void pass_on_lookup_output(bool all = false)
    {
        for (const std::string& line : streams_.take_lines(all))
            print_diagnostic("lookup: " + line);
    }

    void on_hop_result(payload_event& event)
    {
        std::unique_ptr<hop_record> record(static_cast<hop_record*>(event.GetClientData()));
        if (!record || record->trace != engine_->current_trace() || record->hop < 0 ||
            record->hop >= hop_capacity)
            return;
        if (record->kind == 2) {
            merge_lookup(trace_.hops[record->hop], *record);
            --pending_lookups_;
            changed_ = true;
        } else if (record->kind == 1 && !ended_) {
            apply_reply(*record);
        }
    }

    void apply_reply(const hop_record& record)
    {
        const geo_result found = merge_reply(trace_.hops, record, public_address_,
                                             [](const wxString& host) { return geo_lookup(host); });
        fill_city_from_neighbours(trace_.hops);
        trace_.location_text[record.hop] = location_cell_text(trace_.hops[record.hop], found);
        changed_ = true;
        if (record.hop == 0)
            return;
        trace_.replies.push_back({record, std::round(seconds_since(started_) * 1e6) / 1000.0});
        start_lookup(record);
        if (record.tcp_reply && record.address == trace_.destination && !trace_.reached) {
            trace_.reached = true;
            destination_hop_ = record.hop;
            reached_at_ = steady::now();
        }
        // Ended from the timer, so that the log line the engine posts after
        // the destination's record is printed before the closing lines.
        complete_ = trace_.reached && all_below_answered();
    }

    // One lookup per hop and address: both probe kinds of a hop usually
    // bring the same address, and the answer would be the same.
    void start_lookup(const hop_record& record)
    {
        if (!options_.lookups || !looked_up_.emplace(record.hop, record.address).second)
            return;
        auto* lookup = new reverse_dns(this, alive_);
        lookup->set_address(record.address, record.hop, record.trace);
        // A detached thread that never ran is not deleted by the toolkit.
        if (lookup->Create() != wxTHREAD_NO_ERROR || lookup->Run() != wxTHREAD_NO_ERROR) {
            delete lookup;
            std::fprintf(stderr, "pathfinch-cli: could not start the lookup of %s\n",
                         record.address.utf8_string().c_str());
            return;
        }
        ++pending_lookups_;
    }

    // A router normally answers both probe kinds; the echo probes leave after
    // the whole TCP burst, so their answers may still be on their way when
    // the TCP ones are in. A router that answers only one kind is covered by
    // the settle time after the destination's answer.
    bool all_below_answered() const
    {
        for (int hop = 1; hop < destination_hop_; ++hop)
            if (!trace_.hops[hop].tcp_reply || !trace_.hops[hop].icmp_reply)
                return false;
        return true;
    }

    bool past_deadline() const { return seconds_since(started_) >= options_.wait_seconds; }

    void on_tick(wxTimerEvent&)
    {
        pass_on_lookup_output();
        if (live_ && changed_) {
            changed_ = false;
            live_->draw(table_lines(trace_, "tracing " + options_.host + " ..."));
        }
        if (waiting_for_lookups_) {
            if (pending_lookups_ <= 0 || past_deadline())
                report();
            return;
        }
        if (ended_)
            return;
        if (!engine_->is_tracing()) {
            ended_early_ = true;
            end_trace();
        } else if (past_deadline()) {
            end_trace();
        } else if (complete_ || (trace_.reached && seconds_since(reached_at_) >= settle_seconds)) {
            end_trace();
        }
    }

    void end_trace()
    {
        if (ended_)
            return;
        ended_ = true;
        engine_->stop_trace();
        // The thread has been joined: everything it posted is queued before
        // this call.
        CallAfter(&cli_app::after_trace);
    }

    void after_trace()
    {
        const bool failed = trace_.destination.empty() || ended_early_;
        if (!failed && pending_lookups_ > 0 && !past_deadline())
            waiting_for_lookups_ = true;
        else
            report();
    }

    void report()
    {
        if (reported_)
            return;
        reported_ = true;
        timer_.Stop();
        pass_on_lookup_output(true);
        if (live_ && (trace_.destination.empty() || ended_early_))
            live_->finish({});
        if (trace_.destination.empty()) {
            std::fprintf(stderr, "pathfinch-cli: %s does not resolve\n", options_.host.c_str());
            status_ = 2;
        } else if (ended_early_) {
            std::fprintf(stderr, "pathfinch-cli: the trace could not run (see the log)\n");
            status_ = 2;
        } else {
            print_result();
            status_ = write_csv_file() ? (trace_.reached ? 0 : 1) : 2;
        }
        ExitMainLoop();
    }

    void print_result()
    {
        switch (options_.format) {
        case output_format::json:
            std::fputs(json_text(trace_).c_str(), out_);
            break;
        case output_format::csv: {
            const std::string text = csv_text(trace_.hops, hop_capacity);
            std::fwrite(text.data(), 1, text.size(), out_);
            break;
        }
        case output_format::table: {
            const auto lines = table_lines(trace_, finished_title(trace_));
            if (live_) {
                live_->finish(lines);
            } else {
                for (const std::string& line : lines)
                    std::fprintf(out_, "%s\n", line.c_str());
            }
            break;
        }
        }
        std::fflush(out_);
    }

    bool write_csv_file()
    {
        if (csv_file_ == nullptr)
            return true;
        const std::string text = csv_text(trace_.hops, hop_capacity);
        const bool written = std::fwrite(text.data(), 1, text.size(), csv_file_) == text.size();
        const bool closed = std::fclose(csv_file_) == 0;
        csv_file_ = nullptr;
        if (written && closed)
            return true;
        std::fprintf(stderr, "pathfinch-cli: could not write %s: %s\n", options_.csv_path.c_str(),
                     std::strerror(errno));
        return false;
    }

    cli_options options_;
    FILE* csv_file_;
    diverted_stdout& streams_;
    FILE* out_;
    std::unique_ptr<pathfinch> engine_;
    std::shared_ptr<liveness_token> alive_ = std::make_shared<liveness_token>();
    std::unique_ptr<live_block> live_;
    wxTimer timer_;
    steady::time_point started_;
    steady::time_point reached_at_;
    wxString public_address_;
    cli_trace trace_;
    std::set<std::pair<int, wxString>> looked_up_;
    int pending_lookups_ = 0;
    bool changed_ = true;
    bool complete_ = false;
    bool ended_ = false;
    bool ended_early_ = false;
    bool waiting_for_lookups_ = false;
    bool reported_ = false;
    int destination_hop_ = 0;
    int status_ = 2;
};

}  // namespace

int main(int argc, char** argv)
{
    cli_options options;
    std::string message;
    if (!parse_arguments(argc, argv, options, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(cli_help_text().c_str(), stdout);
        return 0;
    }
    // libpcap's own text for this ("socket: Operation not permitted") does
    // not say what to do about it.
    if (!may_capture_frames()) {
        std::fprintf(stderr,
                     "pathfinch-cli: capturing frames needs privileges: run as root, or once: "
                     "setcap cap_net_raw,cap_net_admin=eip %s\n",
                     own_path(argv[0]).c_str());
        return 2;
    }
    FILE* csv_file = nullptr;
    if (!options.csv_path.empty() &&
        (csv_file = std::fopen(options.csv_path.c_str(), "wb")) == nullptr) {
        std::fprintf(stderr, "pathfinch-cli: could not write %s: %s\n", options.csv_path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    diverted_stdout streams;
    if (!streams.divert())
        std::fprintf(stderr, "pathfinch-cli: lookup messages may mix with the result: %s\n",
                     std::strerror(errno));
    wxApp::SetInstance(new cli_app(options, csv_file, streams));
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    return wxEntry(wx_argc, wx_argv);
}
