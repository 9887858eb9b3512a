// The window's trace files: File > Save Trace, Open Trace (a saved trace in
// the rows, map, Latency page and Log, read-only until the next Trace) and
// Compare With (the hops where another saved trace met other routers), and
// the alerts of a repeating trace.
#include "main_frame.h"

#include <wx/colour.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/time.h>

#include <chrono>
#include <sstream>

#include "alert_rules.h"
#include "atomic_file.h"
#include "pathfinch.h"
#include "terminal_text.h"
#include "trace_compare.h"

namespace {

// Trace numbers of opened traces: far above any the engine gives, so that
// nothing the engine reports reaches their rows.
constexpr unsigned opened_trace_base = 0x80000000u;
// List columns count from 0, so this is the sixteenth; it has to match the order in which the
// list's columns are made.
constexpr long compared_column = 15;
const wxColour differing_row(255, 214, 153);
const char* const trace_wildcard = "Trace files (*.pftrace)|*.pftrace|All files (*)|*";

// The size limit applies while reading, so an oversized file never reaches the parser. Whichever
// step fails first leaves its message in `error`, and `reason` is only written on failure.
bool load_trace(const wxString& path, saved_trace& trace, wxString& reason)
{
    std::string bytes, error;
    if (!read_file_limited(path.utf8_string(), trace_file_max_bytes, bytes, error) ||
        !read_trace_file(bytes, trace, error)) {
        reason = wxString::FromUTF8(error);
        return false;
    }
    return true;
}

// An empty path means the user cancelled; the callers then do nothing and show no error.
wxString ask_path(wxWindow* parent, const wxString& title, long style)
{
    wxFileDialog dialog(parent, title, wxEmptyString, wxEmptyString, trace_wildcard, style);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

}  // namespace

// The recorder drops the lines of the trace before when it starts, so this has to run before the
// new trace's first report is added. The family is recorded as 0, and the start time is in UTC
// microseconds, as the file keeps it.
void larkhopFrame::start_recording(const wxString& host, uint16_t port, int rounds,
                                   double interval)
{
    recorder.start(host.utf8_string(), port, 0, rounds, interval, public_address,
                   wxGetUTCTimeUSec().GetValue());
}

// An opened trace goes before the engine's own. The pointer is only borrowed: opening another file
// replaces the session behind it. It is null when there is neither an opened trace nor an engine.
const trace_session* larkhopFrame::shown_session() const
{
    if (opened_session) return opened_session.get();
    return engine != nullptr ? &engine->session() : nullptr;
}

bool larkhopFrame::save_trace_to(const wxString& path)
{
    // An opened trace is written anew from its reports, while a live one is joined from the lines
    // the recorder made as they came. A recorder that became full gives the reports up to that
    // point.
    const std::string text = opened_file ? trace_file_text(*opened_file) : recorder.file_text();
    std::string error;
    if (!write_file_atomically(path.utf8_string(), text, error)) {
        append_log("Unable to save the trace to : " + path + " (" + wxString::FromUTF8(error) + ")");
        return false;
    }
    append_log("Trace saved to : " + path);
    return true;
}

bool larkhopFrame::open_trace_file(const wxString& path, wxString& reason)
{
    auto trace = std::make_unique<saved_trace>();
    // The file is read into a trace of its own before anything is stopped or cleared, so a file
    // that is refused leaves the running trace and the rows as they were.
    if (!load_trace(path, *trace, reason)) return false;
    stop_tracing();
    reset_view();
    opened_file = std::move(trace);
    // This must be set before the replay: check_alerts knows a replayed round by this object's
    // address. The address holds because replay_trace assigns a new session into the object
    // instead of making another.
    opened_session = std::make_unique<trace_session>();
    // The first opened trace gets 0x80000001 and the next 0x80000002, so two opened traces never
    // share a number within a run.
    const unsigned number = opened_trace_base + ++opened_count;
    // The rows must carry the same number that replay_trace puts into each report and its record.
    for (hop_record& record : hops) record.trace = number;
    trace_interval_s = opened_file->interval;
    host_entry->SetValue(wxString::FromUTF8(opened_file->host));
    port_entry->SetValue(wxString::Format("%u", unsigned(opened_file->port)));
    destination_field->SetValue(wxEmptyString);
    append_log("Opened trace : " + path);
    // The frame itself is the listener, so the replay fills the rows as live reports would. The
    // destination field, emptied above, is filled by the hook when the saved destination is
    // applied.
    replay_trace(*opened_file, *opened_session, this, number,
                 [this](const wxString& destination) { destination_field->SetValue(destination); });
    return true;
}

bool larkhopFrame::compare_with_file(const wxString& path, wxString& reason)
{
    const trace_session* shown = shown_session();
    // deepest_answered gives -1 when no hop has an address, and may give a hop before first_hop;
    // neither leaves a path to compare.
    if (shown == nullptr || shown->deepest_answered() < first_hop) {
        reason = "there is no trace in the list to compare with";
        return false;
    }
    saved_trace other_file;
    if (!load_trace(path, other_file, reason)) return false;
    trace_session other;
    // Without a listener the replay only fills the local session; the rows and the Log stay with
    // the trace that is shown.
    replay_trace(other_file, other, nullptr);
    const std::vector<hop_comparison> hops_compared = compare_traces(*shown, other);
    for (const hop_comparison& c : hops_compared) {
        // The hop number serves as the row index, so the list must keep one row per hop, starting
        // at hop 0.
        results_list->SetItem(c.hop, compared_column, other_cell(c));
        if (c.differs) results_list->SetItemBackgroundColour(c.hop, differing_row);
    }
    append_log("Compared with : " + path);
    for (const wxString& line : comparison_log_lines(hops_compared)) append_log(line);
    return true;
}

void larkhopFrame::on_save_trace(wxCommandEvent&)
{
    // An opened file can be saved again even when no engine exists, so only the lack of both stops
    // here.
    if (!opened_file && engine == nullptr) {
        wxMessageBox(_("There is no trace to save yet."), _("Save Trace"),
                     wxOK | wxICON_INFORMATION, this);
        return;
    }
    const wxString path = ask_path(this, _("Save Trace"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // save_trace_to writes the cause of a failure to the Log; the message box names only the path.
    if (!path.empty() && !save_trace_to(path))
        wxMessageBox(wxString::Format(_("The trace could not be saved to %s."), path),
                     _("Save Trace"), wxOK | wxICON_ERROR, this);
}

void larkhopFrame::on_open_trace(wxCommandEvent&)
{
    const wxString path = ask_path(this, _("Open Trace"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxString reason;
    if (!path.empty() && !open_trace_file(path, reason))
        wxMessageBox(path + ": " + bidi_controls_shown(reason), _("Open Trace"),
                     wxOK | wxICON_ERROR, this);
}

void larkhopFrame::on_compare_trace(wxCommandEvent&)
{
    const wxString path = ask_path(this, _("Compare With"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxString reason;
    if (!path.empty() && !compare_with_file(path, reason))
        wxMessageBox(path + ": " + bidi_controls_shown(reason), _("Compare With"),
                     wxOK | wxICON_ERROR, this);
}

void larkhopFrame::on_alerts(wxCommandEvent&)
{
    wxString current;
    // The rules in force are put back as their own text, so the user edits them rather than typing
    // them again; Trim takes off the last space.
    if (alerts)
        for (const alert_rule& rule : alerts->rules()) current += wxString::FromUTF8(rule.text) + " ";
    wxTextEntryDialog dialog(this,
                             _("Rules told while a trace repeats, separated by spaces:\n"
                               "loss>N (percent at the destination over the last 10 rounds),\n"
                               "loss>N@HOP, loss>N@ROUTER, rtt>N (ms), route-change, unreachable"),
                             _("Alerts"), current.Trim());
    if (dialog.ShowModal() != wxID_OK) return;
    std::istringstream words(dialog.GetValue().utf8_string());
    std::vector<alert_rule> rules;
    // Words split at any white space, so "loss>20 rtt>150" gives two rules. The first bad word
    // ends the whole change: `alerts` is not touched until all have parsed, and the old rules stay
    // in force.
    for (std::string word; words >> word;) {
        alert_rule rule;
        std::string message;
        if (!parse_alert_rule(word, rule, message)) {
            wxMessageBox(wxString::FromUTF8(word + ": " + message), _("Alerts"),
                         wxOK | wxICON_ERROR, this);
            return;
        }
        rules.push_back(rule);
    }
    // An empty entry turns alerts off. Otherwise a new watch replaces the old one, even when the
    // rules are the same.
    alerts = rules.empty() ? nullptr : std::make_shared<alert_watch>(rules, "");
}

void larkhopFrame::check_alerts(const trace_session& session, int round)
{
    // A saved trace played back tells nothing.
    if (!alerts || &session == opened_session.get()) return;
    alerts->set_target(session.destination().utf8_string());
    // The steady clock never goes back, so a change of the system's time cannot disturb the time
    // between rounds. Its value has meaning only against other readings of the same clock.
    const double now_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    for (const alert& a : alerts->round_closed(session, round, now_s)) {
        const wxString text = wxString::FromUTF8(a.text);
        append_log("Alert : " + text);
        // The notice may go out of scope at once: destroying the object does not hide a
        // notification already shown.
        wxNotificationMessage notice("PathFinch", text, this);
        notice.Show();
    }
}
