// pathfinch-cli: the trace engine in a console event loop.
//   pathfinch-cli [--wait SECONDS] [--format table|json] HOST
// Engine log lines go to standard error as they arrive, the result to
// standard output. Exit status: 0 the destination answered over TCP, 1 it
// did not, 2 bad usage, an engine that is not ready or a host that does
// not resolve.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "events.h"
#include "hop_record.h"
#include "pathfinch.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr const char* usage = "usage: pathfinch-cli [--wait SECONDS] [--format table|json] HOST";
constexpr double settle_seconds = 0.5;  // how long to wait for hops below the destination

struct cli_options {
    double wait_seconds = 10.0;
    bool json = false;
    std::string host;
};

bool parse_arguments(int argc, char** argv, cli_options& options, std::string& message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--wait" && has_value) {
            char* end = nullptr;
            options.wait_seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.wait_seconds > 0) ||
                !std::isfinite(options.wait_seconds)) {
                message = "pathfinch-cli: --wait needs a positive number of seconds";
                return false;
            }
        } else if (argument == "--format" && has_value) {
            const std::string format = argv[++i];
            if (format != "table" && format != "json") {
                message = "pathfinch-cli: --format is table or json";
                return false;
            }
            options.json = format == "json";
        } else if (argument.size() > 1 && argument[0] == '-' ) {
            message = usage;
            return false;
        } else if (options.host.empty()) {
            options.host = argument;
        } else {
            message = usage;
            return false;
        }
    }
    if (options.host.empty()) {
        message = usage;
        return false;
    }
    return true;
}

struct reply_entry {
    hop_record record;
    double elapsed_ms;
};

class cli_app : public wxAppConsole {
public:
    explicit cli_app(cli_options options) : options_(std::move(options)) {}

    bool OnInit() override
    {
        Connect(log_line_event, payload_event_handler(cli_app::on_log_line));
        Connect(hop_result_event, payload_event_handler(cli_app::on_hop_result));
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &cli_app::on_tick, this);
        engine_ = std::make_unique<pathfinch>(this);
        engine_->on_destination = [this](const wxString& text) { destination_ = text; };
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
        engine_.reset();
        return wxAppConsole::OnExit();
    }

private:
    void start()
    {
        started_ = steady::now();
        if (!engine_->start_trace(wxString::FromUTF8(options_.host.c_str()))) {
            fail(engine_->ready ? "pathfinch-cli: no host to trace"
                                : "pathfinch-cli: the engine is not ready (see the log)");
            return;
        }
        timer_.Start(20);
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
        std::string line = text->utf8_string();
        if (line.empty() || line.back() != '\n')
            line += '\n';
        std::fprintf(stderr, "log: %s", line.c_str());
        std::fflush(stderr);
    }

    void on_hop_result(payload_event& event)
    {
        std::unique_ptr<hop_record> record(static_cast<hop_record*>(event.GetClientData()));
        if (!record || ended_ || record->trace != engine_->current_trace() || record->hop < 0 ||
            record->hop >= hop_capacity)
            return;
        merge(*record);
        if (record->hop == 0)
            return;
        replies_.push_back({*record, std::round(seconds_since(started_) * 1e6) / 1000.0});
        if (record->tcp_reply && record->address == destination_ && !reached_) {
            reached_ = true;
            destination_hop_ = record->hop;
            reached_at_ = steady::now();
        }
        // Ended from the timer, so that the log line the engine posts after
        // the destination's record is printed before the closing lines.
        complete_ = reached_ && all_below_answered();
    }

    void merge(const hop_record& record)
    {
        hop_record& row = hops_[record.hop];
        row.hop = record.hop;
        row.address = record.address;
        row.icmp_reply = row.icmp_reply || record.icmp_reply;
        row.tcp_reply = row.tcp_reply || record.tcp_reply;
        row.rtt_ms = record.rtt_ms;
    }

    bool all_below_answered() const
    {
        for (int hop = 1; hop < destination_hop_; ++hop)
            if (hops_.count(hop) == 0)
                return false;
        return true;
    }

    void on_tick(wxTimerEvent&)
    {
        if (ended_)
            return;
        if (!engine_->is_tracing()) {
            ended_early_ = true;
            end_trace();
        } else if (seconds_since(started_) >= options_.wait_seconds) {
            end_trace();
        } else if (complete_ || (reached_ && seconds_since(reached_at_) >= settle_seconds)) {
            end_trace();
        }
    }

    void end_trace()
    {
        if (ended_)
            return;
        ended_ = true;
        timer_.Stop();
        engine_->stop_trace();
        // The thread has been joined: everything it posted is queued before
        // this call.
        CallAfter(&cli_app::report);
    }

    void report()
    {
        if (destination_.empty()) {
            std::fprintf(stderr, "pathfinch-cli: %s does not resolve\n", options_.host.c_str());
            status_ = 2;
        } else if (ended_early_) {
            std::fprintf(stderr, "pathfinch-cli: the trace could not run (see the log)\n");
            status_ = 2;
        } else {
            if (options_.json)
                print_json();
            else
                print_table();
            status_ = reached_ ? 0 : 1;
        }
        ExitMainLoop();
    }

    static nlohmann::ordered_json record_json(const hop_record& record)
    {
        nlohmann::ordered_json entry;
        entry["hop"] = record.hop;
        entry["address"] = record.address.utf8_string();
        entry["icmp_reply"] = record.icmp_reply;
        entry["tcp_reply"] = record.tcp_reply;
        entry["rtt_ms"] = record.rtt_ms;
        return entry;
    }

    void print_json() const
    {
        nlohmann::ordered_json out;
        out["destination"] = destination_.utf8_string();
        out["reached"] = reached_;
        out["replies"] = nlohmann::ordered_json::array();
        for (const reply_entry& r : replies_) {
            nlohmann::ordered_json entry = record_json(r.record);
            entry["elapsed_ms"] = r.elapsed_ms;
            out["replies"].push_back(entry);
        }
        out["hops"] = nlohmann::ordered_json::array();
        for (const auto& [hop, row] : hops_)
            out["hops"].push_back(record_json(row));
        std::printf("%s\n", out.dump(2).c_str());
    }

    void print_table() const
    {
        std::printf("destination %s %s\n", destination_.utf8_string().c_str(),
                    reached_ ? "reached" : "not reached");
        std::printf("%3s  %-15s  %-4s  %-4s  %s\n", "hop", "address", "icmp", "tcp", "rtt_ms");
        for (const auto& [hop, row] : hops_)
            std::printf("%3d  %-15s  %-4s  %-4s  %.3f\n", hop, row.address.utf8_string().c_str(),
                        row.icmp_reply ? "yes" : "-", row.tcp_reply ? "yes" : "-", row.rtt_ms);
    }

    cli_options options_;
    std::unique_ptr<pathfinch> engine_;
    wxTimer timer_;
    steady::time_point started_;
    steady::time_point reached_at_;
    wxString destination_;
    std::vector<reply_entry> replies_;
    std::map<int, hop_record> hops_;
    bool reached_ = false;
    bool complete_ = false;
    bool ended_ = false;
    bool ended_early_ = false;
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
    wxApp::SetInstance(new cli_app(options));
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    return wxEntry(wx_argc, wx_argv);
}
