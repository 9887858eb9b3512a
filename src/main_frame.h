// larkhopFrame: the main window. Its operations are spread over files named
// after their roles: main_frame.cpp (layout, Log page, wiring),
// public_address.cpp, trace_control.cpp, results_list.cpp, map_bridge.cpp,
// latency_bridge.cpp, paths_bridge.cpp, statistics_view.cpp, node_details.cpp
// and export.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "findings.h"
#include "hop_record.h"
#include "latency_command.h"
#include "session_listener.h"
#include "trace_file.h"
#include "trace_replay.h"

// The width of the IP column and of the destination field, which an
// IPv4 trace keeps (an IPv6 trace widens them).
constexpr int ipv4_address_width = 150;

class wxTextCtrl;
class wxListCtrl;
class wxButton;
class wxWebView;
class wxListEvent;
class wxKeyEvent;
class wxWebViewEvent;
class wxCheckBox;
class wxChoice;
class wxListBox;
class pathfinch;
class alert_watch;
class round_statistics;

// The window renders what the engine reports: it is the engine's
// session_listener.
class larkhopFrame : public wxFrame, public session_listener {
public:
    explicit larkhopFrame(const wxString& title);
    ~larkhopFrame() override;

    void append_log(const wxString& text);

    // Engine reports (session_listener).
    void on_log_line(const wxString& text) override;
    void on_hop_changed(const trace_session& session, const hop_update& update) override;
    void on_round_closed(const trace_session& session, int round) override;
    // The button keeps "Stop Trace" until the user stops: the window only
    // notes how the trace of its rows ended and shows its last findings.
    void on_trace_ended(const trace_session& session, trace_end how) override;
    std::optional<trace_end> rows_trace_end;

    // Trace control.
    void stop_tracing();

    // Map bridge.
    void plot_node(hop_record record);
    // The router of an answer at its hop, and the lines the flows drew.
    void plot_router(const trace_session& session, const hop_update& update);
    void run_logged_map_command(const wxString& command);
    std::set<wxString> mapped_routers;  // "hop address" of each router placed
    std::set<wxString> sent_map_lines;
    void clear_plot();
    // Commands sent before the page has loaded wait here, in order.
    void connect_map_events();
    void run_map_command(const wxString& command);
    void on_map_loaded(wxWebViewEvent& event);
    std::vector<wxString> pending_map_commands;
    bool map_loaded = false;

    // Latency page (latency_bridge.cpp): the rounds of a repeating trace.
    void connect_latency_events();
    void run_latency_command(const wxString& command);
    void on_latency_loaded(wxWebViewEvent& event);
    void on_list_selection(wxListEvent& event);
    // A closed round waits here until the page is sent the rounds together.
    void send_latency_round(const latency_round_values& round);
    void send_pending_latency_rounds();
    void reset_latency_page();
    wxWebView* latency_view = nullptr;
    bool latency_loaded = false;
    std::vector<latency_round_values> pending_latency_rounds;
    wxTimer latency_timer;
    std::chrono::steady_clock::time_point latency_sent_at{};
    // The interval of the trace shown, which places its rounds in time.
    double trace_interval_s = 1;

    // Paths page (paths_bridge.cpp): the routers of the trace as a graph.
    void connect_paths_events();
    void run_paths_command(const wxString& command);
    void show_paths(const trace_session& session);
    void on_paths_loaded(wxWebViewEvent& event);
    // "select HOP": a node of the graph was clicked.
    void on_paths_message(wxWebViewEvent& event);
    wxWebView* paths_view = nullptr;
    bool paths_loaded = false;
    wxString shown_paths_command;  // the last statement the page ran

    // Findings (findings_view.cpp): what the answers mean, under the
    // results; selecting one selects its hop. A trace of several rounds also
    // writes each new one to the Log when a round closes.
    wxWindow* create_findings_list(wxWindow* page);
    void show_findings(const trace_session& session);
    void log_new_findings();
    void clear_findings();
    // Selects row `row` alone and shows it (a finding's, a node's).
    void select_row(long row);
    void on_finding_selected(wxCommandEvent& event);
    wxListBox* findings_list = nullptr;
    std::vector<finding> shown_findings;
    std::set<wxString> logged_findings;  // kind, hop and address of each

    // Statistics page (statistics_view.cpp): each hop's "No.", address and
    // figures of a repeating trace, side by side at the window's size.
    wxWindow* create_statistics_page(wxWindow* notebook);
    void show_statistics(const round_statistics& statistics);
    void clear_statistics();
    wxListCtrl* statistics_list = nullptr;
    // The list's cells in `column` that name several routers get their whole
    // text as a tooltip.
    static void show_cell_tooltips(wxListCtrl* list, int column);

    // Node details.
    void show_location_info(hop_record record);
    void show_whois_data(hop_record record);

    // Export: the CSV file of hops, replacing path whole; false, with a log
    // entry, when it cannot be written.
    bool export_to(const wxString& path);
    // File > Export Statistics: the statistics of the trace shown; false,
    // with a log entry, when the file cannot be written.
    bool export_statistics_to(const wxString& path);

    // Trace files (trace_files_view.cpp): the trace of the rows as the
    // engine reported it, a saved trace shown read-only until the next
    // Trace, and a second one compared with the rows.
    trace_recorder recorder;
    void start_recording(const wxString& host, uint16_t port, int rounds, double interval);
    // The rows' trace as a file; false, with a log entry, when it cannot be written.
    bool save_trace_to(const wxString& path);
    // False with the reason when the file is no trace file: the window
    // then stays as it was.
    bool open_trace_file(const wxString& path, wxString& reason);
    bool compare_with_file(const wxString& path, wxString& reason);
    // The rows' session: the opened trace's, or the engine's.
    const trace_session* shown_session() const;
    // Rows, findings, map and Latency page emptied for a new trace.
    void reset_view();
    std::unique_ptr<saved_trace> opened_file;
    std::unique_ptr<trace_session> opened_session;
    unsigned opened_count = 0;
    // Alerts (trace_files_view.cpp): told as a notification and a Log line.
    std::shared_ptr<alert_watch> alerts;
    void check_alerts(const trace_session& session, int round);
    void on_save_trace(wxCommandEvent& event);
    void on_open_trace(wxCommandEvent& event);
    void on_compare_trace(wxCommandEvent& event);
    void on_alerts(wxCommandEvent& event);
    int save_trace_id = 0;
    int open_trace_id = 0;
    int compare_trace_id = 0;
    int alerts_id = 0;

    wxString public_address;
    wxTextCtrl* host_entry = nullptr;
    // The TCP port of the probes, beside the host field ("80" at start).
    wxTextCtrl* port_entry = nullptr;
    // The port typed there, or nullopt when it is no TCP port.
    std::optional<uint16_t> chosen_port() const;
    // The UDP port of a probe at every TTL beside the others (empty: none).
    wxTextCtrl* udp_entry = nullptr;
    // 0 for an empty field, the port typed, or nullopt when it is no port.
    std::optional<uint16_t> chosen_udp_port() const;
    wxTextCtrl* destination_field = nullptr;
    wxTextCtrl* log_text = nullptr;
    wxListCtrl* results_list = nullptr;
    wxButton* trace_button = nullptr;
    wxButton* export_button = nullptr;
    // Repeat: Trace keeps sending a round every interval until Stop.
    wxCheckBox* repeat_box = nullptr;
    wxChoice* interval_field = nullptr;  // "0.1 s" .. "60 s"
    // Multipath: Trace discovers every branch of the equal-cost paths
    // instead of one burst. Repeat and Multipath exclude each other.
    wxCheckBox* multipath_box = nullptr;
    // The rows' trace is a discovery, which ends by itself.
    bool rows_multipath = false;
    // Find Path MTU: the one-shot trace of the host, then the search of its
    // path MTU (trace_control.cpp); such a trace ends by itself too.
    void on_find_path_mtu(wxCommandEvent& event);
    int find_path_mtu_id = 0;
    bool path_mtu_next = false;  // the trace Trace starts now searches it
    bool rows_path_mtu = false;
    // Back to what the window shows between traces.
    void show_idle();
    // The interval chosen, in seconds.
    double chosen_interval() const;
    pathfinch* engine = nullptr;
    // Releases the engine with the window, after on_close or on_quit has
    // stopped its trace (a shared_ptr, so pathfinch may stay incomplete here).
    std::shared_ptr<pathfinch> engine_owner;
    wxWebView* map_view = nullptr;
    hop_record hops[hop_capacity];

    // Ids of the menu items, from wxNewId.
    int quit_id = 0;
    int about_id = 0;
    int export_statistics_id = 0;

    // Handlers (connected in create_controls).
    void on_quit(wxCommandEvent& event);
    void on_about(wxCommandEvent& event);
    void on_trace(wxCommandEvent& event);
    void on_key_up(wxKeyEvent& event);
    void on_item_activated(wxListEvent& event);
    void on_item_right_click(wxListEvent& event);
    void on_more_information(wxCommandEvent& event);
    void on_whois(wxCommandEvent& event);
    void on_export(wxCommandEvent& event);
    void on_export_statistics(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);

private:
    void create_controls();
    void create_menus();
    wxWindow* create_trace_page(wxWindow* notebook);
    wxWindow* create_map_page(wxWindow* notebook);
    wxWindow* create_log_page(wxWindow* notebook);
    wxWindow* create_latency_page(wxWindow* notebook);
    wxWindow* create_paths_page(wxWindow* notebook);
    void connect_handlers();
    wxString executable_directory() const;
};
