// pathfinch-cli: the trace engine and the hop lookups in a console event
// loop (pathfinch-cli --help tells how to call it).
// Engine log lines go to standard error as they arrive with --verbose, else
// only when the trace could not run; the result goes to standard output. Exit status: 0 the destination answered over TCP, 1 it
// did not, 2 bad usage, missing privileges, an engine that is not ready, a
// host that does not resolve or a destination that cannot be traced.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/time.h>
#include <wx/timer.h>

#include "cli_alerts.h"
#include "cli_app.h"
#include "cli_metrics.h"
#include "cli_open.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_result.h"
#include "cli_targets.h"
#include "cli_terminal.h"
#include "csv_export.h"
#include "diagnostics.h"
#include "pathfinch.h"
#include "private_range.h"
#include "public_address.h"
#include "tick_source_linux.h"
#include "trace_replay.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr double settle_seconds = 0.5;  // how long to wait for hops below the destination
// How often the live table, the deadlines and Ctrl-C are looked at; the
// trace's end is reported by the engine.
constexpr int tick_ms = 20;
// Log lines kept, without --verbose, to be shown should the trace fail.
constexpr size_t held_log_lines = 500;

volatile sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

class cli_app : public wxAppConsole, public session_listener {
public:
    cli_app(cli_options options, FILE* csv_file, std::unique_ptr<prober> probes,
            std::unique_ptr<cli_metrics> metrics)
        : options_(std::move(options)), csv_file_(csv_file), probes_(std::move(probes)),
          metrics_(std::move(metrics))
    {
    }

    bool OnInit() override
    {
        set_diagnostic_sink([this](diagnostic_stream, const std::string& text) {
            lookup_output_.add(text);
        });
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_tick(); });
        engine_ = std::make_unique<pathfinch>(this, std::move(probes_));
        apply_options(*engine_, options_);
        if (!options_.alerts.empty())
            alerts_ = std::make_unique<cli_alerts>(options_.alerts, options_.alert_exec, options_.host);
        if (saved_.active())
            engine_->on_applied = [this](const trace_report& item) { saved_.recorder().add(item); };
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        // A service is stopped with SIGTERM: it ends as Ctrl-C does.
        if (metrics_) sigaction(SIGTERM, &action, nullptr);
        const std::string fix = engine_->probes().rights_fix();
        if (!fix.empty()) {
            rights_message_ = rights_message(fix);
            CallAfter([this] {
                show_held_log();
                std::fprintf(stderr, "%s\n", rights_message_.c_str());
                ExitMainLoop();
            });
            return true;
        }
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
        // The capture's sockets are let go after this process has ended,
        // not in its exit, where whoever waits for it would wait too.
        engine_->probes().release_after_exit();
        ticks_.close();
        // Joins the lookups still running; they report nothing from here on.
        engine_.reset();
        set_diagnostic_sink(nullptr);
        return wxAppConsole::OnExit();
    }

    void on_log_line(const wxString& text) override
    {
        std::string line = "log: " + text.utf8_string();
        if (line.back() == '\n')
            line.pop_back();
        if (options_.verbose) {
            print_diagnostic(line);
            return;
        }
        held_log_.push_back(line);
        if (held_log_.size() > held_log_lines)
            held_log_.pop_front();
    }

    void on_round_closed(const trace_session& session, int round) override
    {
        changed_ = true;
        save_trace();
        if (alerts_)
            for (const std::string& line : alerts_->round_closed(session, round))
                print_diagnostic(line);
        if (metrics_) metrics_->round_closed(*engine_, session, round);
    }

    // A one-shot trace's thread runs until it is stopped: one that ended
    // by itself could not run. A trace of rounds ends by itself once its
    // last round closed.
    void on_trace_ended(const trace_session&, trace_end how) override
    {
        if (ended_)
            return;
        ended_early_ = how != trace_end::complete;
        CallAfter([this] {
            if (!ended_) end_trace();
        });
    }

    void on_hop_changed(const trace_session& session, const hop_update&) override
    {
        changed_ = true;
        if (repeating())
            return;
        if (several()) {
            note_bursts();
            return;
        }
        if (session.end_hop() > 0 && !end_seen_) {
            end_seen_ = true;
            end_at_ = steady::now();
        }
        // A complete trace ends at once rather than at the next tick; after
        // the log lines the engine reported with this answer. A path MTU
        // search ends when its thread says so.
        if (session.complete() && !ended_ && !end_queued_ && !options_.path_mtu) {
            end_queued_ = true;
            CallAfter([this] {
                if (!ended_) end_trace();
            });
        }
    }

private:
    const trace_session& trace() const { return engine_->session(); }
    bool repeating() const { return options_.rounds != 1; }
    bool several() const { return !options_.more_hosts.empty(); }

    std::vector<std::string> hosts() const { return all_hosts(options_); }
    std::vector<const trace_session*> traces() const { return target_sessions(*engine_); }
    bool any_traced() const { return ::any_traced(traces()); }

    // Several targets' one-shot bursts end together: when every traced
    // target's path end was seen (and the settle time passed) or every one
    // is complete.
    void note_bursts()
    {
        const bursts b = bursts_of(traces());
        if (b.any && b.all_ended && !end_seen_) {
            end_seen_ = true;
            end_at_ = steady::now();
        }
        if (b.any && b.all_complete && !ended_ && !end_queued_) {
            end_queued_ = true;
            CallAfter([this] {
                if (!ended_) end_trace();
            });
        }
    }

    // Without --verbose, the log explains a trace that could not run.
    void show_held_log()
    {
        for (const std::string& line : held_log_)
            print_diagnostic(line);
        held_log_.clear();
    }

    std::string live_title() const
    {
        std::string title = "tracing " + options_.host + port_words(options_.port) + " ...";
        if (repeating()) {
            title += " round " + std::to_string(trace().statistics().rounds_completed());
            if (options_.rounds > 0)
                title += " of " + std::to_string(options_.rounds);
        }
        return title + lookup_progress();
    }

    std::string lookup_progress() const
    {
        if (!options_.lookups) return "";
        return lookups_text(engine_->started_lookups(), engine_->pending_lookups());
    }

    void show_progress()
    {
        if (!live_) progress_.show(lookup_progress());
    }

    void clear_progress() { progress_.clear(); }

    void start()
    {
        fetch_public_address();
        if (options_.format == output_format::table && is_terminal(stdout))
            live_ = std::make_unique<live_block>(stdout);
        progress_.start();
        started_ = steady::now();
        saved_.recorder().start(options_.host, options_.port, options_.family, options_.rounds,
                        options_.interval, public_address_, wxGetUTCTimeUSec().GetValue());
        std::vector<wxString> names;
        for (const std::string& host : hosts()) names.push_back(wxString::FromUTF8(host.c_str()));
        if (!engine_->start_traces(names)) {
            fail(engine_->ready ? "pathfinch-cli: no host to trace"
                                : "pathfinch-cli: the engine is not ready (see the log)");
            return;
        }
        start_ticks();
    }

    // A wxTimer only when the tick's descriptor could not be had: it keeps
    // the loop polling through the last millisecond of every tick.
    void start_ticks()
    {
        if (ticks_.start(tick_ms)) return;
        on_log_line(wxString("Ticks from the wxWidgets timer, not a timer descriptor : ") +
                    wxString(std::strerror(errno)));
        timer_.Start(tick_ms);
    }

    // The local machine's location is the one of its public address when its
    // own address is private.
    void fetch_public_address()
    {
        if (!options_.lookups || !engine_->ready || !is_private_address(engine_->local_address))
            return;
        const long timeout = std::lround(std::max(1.0, std::min(10.0, options_.wait_seconds)));
        public_address_ = ::fetch_public_address(timeout);
        engine_->set_public_address(public_address_);
    }

    void fail(const char* message)
    {
        // Behind the log lines still queued.
        CallAfter([this, message]() {
            show_held_log();
            clear_progress();
            std::fprintf(stderr, "%s\n", message);
            status_ = 2;
            ExitMainLoop();
        });
    }

    double seconds_since(steady::time_point t) const
    {
        return std::chrono::duration<double>(steady::now() - t).count();
    }

    void print_diagnostic(const std::string& line)
    {
        clear_progress();
        if (live_) {
            live_->print_above(line);
        } else {
            print_error_line(line);
        }
    }

    void pass_on_lookup_output(bool all = false)
    {
        for (const std::string& line : lookup_output_.take_lines(all))
            print_diagnostic("lookup: " + line);
    }

    bool past_deadline() const { return seconds_since(started_) >= options_.wait_seconds; }

    // The trace ends once the burst has nothing more to bring: every hop
    // below the end of the path (the destination's answer or an
    // unreachable) answered both kinds, or a router that answers only one
    // kind had the settle time after the path's end was seen.
    bool burst_done() const
    {
        if (several())
            return end_seen_ && seconds_since(end_at_) >= settle_seconds;
        return trace().complete() || (end_seen_ && seconds_since(end_at_) >= settle_seconds);
    }

    void on_tick()
    {
        pass_on_lookup_output();
        if (alerts_)
            alerts_->poll();
        if (metrics_)
            for (const std::string& line : metrics_->tick(*engine_)) print_diagnostic(line);
        const std::string progress = lookup_progress();
        if (live_ && (changed_ || progress != drawn_progress_)) {
            changed_ = false;
            drawn_progress_ = progress;
            live_->draw(several() ? targets_live_lines(traces(), live_title(), repeating())
                                  : table_lines(trace(), live_title(), repeating()));
        }
        show_progress();
        if (waiting_for_lookups_) {
            if (engine_->pending_lookups() <= 0 || past_deadline() || interrupted)
                report();
            return;
        }
        if (ended_)
            return;
        if (interrupted) {
            end_trace();
            return;
        }
        // A trace of rounds ends when its thread says so (on_trace_ended).
        // So do a multipath discovery and a path MTU search.
        if (!repeating() && !options_.multipath && !options_.path_mtu &&
            (past_deadline() || burst_done()))
            end_trace();
    }

    void end_trace()
    {
        ended_ = true;
        // Rounds take as long as they take: the lookups still running get
        // --wait from here.
        if (repeating())
            started_ = steady::now();
        engine_->stop_trace();
        CallAfter(&cli_app::after_trace);
    }

    void after_trace()
    {
        // The trace thread has been joined: whatever it reported is applied now.
        engine_->apply_reports();
        const bool failed =
            (several() ? !any_traced() : trace().destination().empty()) || ended_early_;
        if (!failed && engine_->pending_lookups() > 0 && !past_deadline())
            waiting_for_lookups_ = true;
        else
            report();
    }

    void report()
    {
        if (reported_)
            return;
        reported_ = true;
        ticks_.stop();
        timer_.Stop();
        pass_on_lookup_output(true);
        clear_progress();
        const bool saved = save_trace();
        if (several()) {
            report_several();
            return;
        }
        const bool failed = !trace().refusal().empty() || trace().destination().empty() ||
                            ended_early_;
        if (failed)
            show_held_log();
        if (live_ && (trace().destination().empty() || ended_early_))
            live_->finish({});
        if (!trace().refusal().empty()) {
            std::fprintf(stderr, "pathfinch-cli: cannot trace %s: %s\n",
                         trace().destination().utf8_str().data(),
                         trace().refusal().utf8_str().data());
            status_ = 2;
        } else if (trace().destination().empty()) {
            std::fprintf(stderr, "pathfinch-cli: %s does not resolve\n", options_.host.c_str());
            status_ = 2;
        } else if (ended_early_) {
            std::fprintf(stderr, "pathfinch-cli: the trace could not run (see the log)\n");
            status_ = 2;
        } else {
            print_result();
            const bool written = write_csv_file(csv_file_, trace(), options_.csv_path) && saved;
            status_ = written ? (trace().reached() || metrics_ ? 0 : 1) : 2;
        }
        ExitMainLoop();
    }

    void report_several()
    {
        const std::vector<std::string> errors = target_errors(traces(), hosts());
        // Targets that cannot be traced are told by their own lines; the
        // log is for a run in which none could be.
        if ((!errors.empty() && !any_traced()) || ended_early_)
            show_held_log();
        if (live_ && (!any_traced() || ended_early_))
            live_->finish({});
        for (const std::string& line : errors)
            std::fprintf(stderr, "%s\n", line.c_str());
        if (ended_early_ || !any_traced()) {
            if (ended_early_)
                std::fprintf(stderr, "pathfinch-cli: the trace could not run (see the log)\n");
            status_ = 2;
        } else {
            print_result();
            status_ = metrics_ ? 0 : targets_status(traces());
        }
        ExitMainLoop();
    }

    void print_result()
    {
        if (several()) {
            print_targets(traces(), options_.format == output_format::json, repeating(),
                          live_.get(), options_.multipath);
            return;
        }
        if (options_.format == output_format::table && live_) {
            live_->finish(report_lines(trace(), result_title(trace(), repeating()), repeating()));
        } else {
            const std::string text = result_text(trace(), options_.format, repeating(),
                                                    options_.multipath ? engine_->probes_sent() : -1);
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        std::fflush(stdout);
    }

    bool save_trace()
    {
        return saved_.save([this](const std::string& line) { print_diagnostic(line); });
    }

    cli_options options_;
    FILE* csv_file_;
    // Made in main(), before the toolkit starts; the engine takes it.
    std::unique_ptr<prober> probes_;
    std::unique_ptr<pathfinch> engine_;
    // --metrics: stopped after the engine (OnExit), with the program.
    std::unique_ptr<cli_metrics> metrics_;
    std::unique_ptr<live_block> live_;
    diagnostic_lines lookup_output_;
    tick_source ticks_{[this] { on_tick(); }};
    wxTimer timer_;
    steady::time_point started_;
    steady::time_point end_at_;
    bool end_seen_ = false;
    bool end_queued_ = false;
    bool changed_ = true;
    bool ended_ = false;
    bool ended_early_ = false;
    bool waiting_for_lookups_ = false;
    bool reported_ = false;
    int status_ = 2;
    std::string rights_message_;
    std::deque<std::string> held_log_;
    progress_line progress_;
    std::string drawn_progress_;
    trace_file_keeper saved_{options_.save_path};
    std::unique_ptr<cli_alerts> alerts_;
    wxString public_address_;
};

}  // namespace

wxAppConsole* make_cli_app(cli_options options, FILE* csv_file, std::unique_ptr<prober> probes,
                           std::unique_ptr<cli_metrics> metrics)
{
    return new cli_app(std::move(options), csv_file, std::move(probes), std::move(metrics));
}
