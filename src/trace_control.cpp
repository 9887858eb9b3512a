// Starting and stopping traces from the window.
#include "main_frame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "latency_command.h"
#include "pathfinch.h"
#include "paths_command.h"
#include "prober_choice.h"
#include "tcp_port.h"

namespace {

const wxColour fresh_row_background(252, 255, 232);

// An IPv6 trace widens the IP column and the destination field to its
// longest possible address; an IPv4 trace has them as they always were.
void fit_address_widths(larkhopFrame& frame, const wxString& destination)
{
    int width = ipv4_address_width;
    if (destination.Contains(":")) {
        const wxSize longest = frame.results_list->GetTextExtent("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
        width = std::max(width, longest.GetWidth() + 24);
    }
    frame.results_list->SetColumnWidth(1, width);
    if (frame.destination_field->GetMinSize().GetWidth() == width) return;
    frame.destination_field->SetMinSize(wxSize(width, -1));
    frame.destination_field->GetParent()->Layout();
}

void reset_rows(larkhopFrame& frame)
{
    frame.results_list->DeleteAllItems();
    for (long row = 0; row < hop_capacity; ++row) {
        frame.results_list->InsertItem(row, wxEmptyString);
        frame.results_list->SetItemBackgroundColour(row, fresh_row_background);
    }
    for (hop_record& record : frame.hops) record = hop_record{};
}

pathfinch* create_engine(larkhopFrame& frame)
{
    auto* engine = new pathfinch(&frame, make_prober());
    engine->set_public_address(frame.public_address);
    // Both run on the GUI thread: the engine queues the destination to the
    // window, and asks about an empty host text from inside start_trace.
    engine->on_destination = [&frame](const wxString& destination) {
        fit_address_widths(frame, destination);
        frame.destination_field->SetValue(destination);
    };
    engine->on_applied = [&frame](const trace_report& item) { frame.recorder.add(item); };
    engine->on_empty_hostname = [] {
        wxMessageBox("Hostname not specified", "Error", wxOK | wxCENTRE);
    };
    return engine;
}

// The rows now belong to this trace: results_list.cpp renders only changes
// of the trace whose number their entries carry.
void claim_rows(larkhopFrame& frame, unsigned trace)
{
    for (hop_record& record : frame.hops) record.trace = trace;
}

// Repeat ticked: rounds until Stop Trace, one every interval; Multipath
// ticked: a discovery of every branch, and with Repeat the rounds that
// watch them after it; else the one-shot trace.
void choose_rounds(larkhopFrame& frame)
{
    const bool repeat = frame.repeat_box->GetValue();
    frame.engine->set_rounds(repeat ? 0 : 1, frame.chosen_interval());
    frame.engine->set_multipath(frame.multipath_box->GetValue());
    // A path MTU search follows a one-shot trace, whatever is ticked.
    frame.engine->set_path_mtu(frame.path_mtu_next);
    if (frame.path_mtu_next) {
        frame.engine->set_rounds(1, frame.chosen_interval());
        frame.engine->set_multipath(false);
    }
    frame.trace_interval_s = frame.engine->round_interval();
}

void enable_trace_settings(larkhopFrame& frame, bool enable)
{
    frame.host_entry->Enable(enable);
    frame.port_entry->Enable(enable);
    frame.udp_entry->Enable(enable);
    frame.repeat_box->Enable(enable);
    frame.multipath_box->Enable(enable);
    frame.interval_field->Enable(enable);
}

// A port that is no TCP port starts nothing: the user is told, and the
// field keeps the text to be corrected.
void refuse_port(larkhopFrame& frame)
{
    frame.append_log("Cannot trace to port \"" + frame.port_entry->GetValue() + "\" : " +
                     tcp_port_rule);
    wxMessageBox(wxString("Port not valid: ") + tcp_port_rule, "Error", wxOK | wxCENTRE);
    frame.port_entry->SetFocus();
    frame.port_entry->SelectAll();
}

void refuse_udp_port(larkhopFrame& frame)
{
    frame.append_log("Cannot trace to UDP port \"" + frame.udp_entry->GetValue() +
                     "\" : the port is a whole number from 1 to 65535, or none");
    frame.udp_entry->SetFocus();
    frame.udp_entry->SelectAll();
}

}  // namespace

std::optional<uint16_t> larkhopFrame::chosen_port() const
{
    wxString text = port_entry->GetValue();
    text.Trim(true).Trim(false);
    return parse_tcp_port(text.utf8_string());
}

std::optional<uint16_t> larkhopFrame::chosen_udp_port() const
{
    wxString text = udp_entry->GetValue();
    text.Trim(true).Trim(false);
    if (text.empty()) return uint16_t{0};
    return parse_tcp_port(text.utf8_string());
}

double larkhopFrame::chosen_interval() const
{
    double seconds = 1;
    interval_field->GetStringSelection().BeforeFirst(' ').ToCDouble(&seconds);
    return seconds;
}

void larkhopFrame::on_trace(wxCommandEvent&)
{
    if (!host_entry->IsEnabled()) {
        stop_tracing();
        return;
    }
    const std::optional<uint16_t> port = chosen_port();
    if (!port) {
        refuse_port(*this);
        return;
    }
    const std::optional<uint16_t> udp_port = chosen_udp_port();
    if (!udp_port) {
        refuse_udp_port(*this);
        return;
    }
    if (engine) {
        append_log("Stopping any previous traces");
        stop_tracing();
    } else {
        engine = create_engine(*this);
        engine_owner.reset(engine);
    }
    // The trace thread starts before the rows and the map are cleared, so
    // that its probes need not wait for that; nothing it reports reaches
    // the rows before this handler has returned.
    choose_rounds(*this);
    engine->set_port(*port);
    engine->set_udp_port(*udp_port);
    start_recording(host_entry->GetValue(), *port, engine->rounds(), engine->round_interval());
    const bool started = engine->start_trace(host_entry->GetValue());
    reset_view();
    if (!started) {
        host_entry->SetFocus();
        return;
    }
    claim_rows(*this, engine->current_trace());
    rows_multipath = engine->multipath();
    rows_path_mtu = engine->path_mtu();
    enable_trace_settings(*this, false);
    trace_button->SetLabel(_("Stop Trace"));
    trace_button->SetFocus();
}

// Starts as Trace does while no trace runs; its findings and Log tell what
// the search found.
void larkhopFrame::on_find_path_mtu(wxCommandEvent& event)
{
    if (!host_entry->IsEnabled()) {
        append_log("Find Path MTU : stop the trace first");
        return;
    }
    path_mtu_next = true;
    on_trace(event);
    path_mtu_next = false;
    // The next Trace is the one its settings say.
    if (engine) engine->set_path_mtu(false);
}

void larkhopFrame::reset_view()
{
    reset_rows(*this);
    clear_statistics();
    rows_trace_end.reset();
    clear_findings();
    clear_plot();
    reset_latency_page();
    run_paths_command(paths_reset_command());
    opened_file.reset();
    opened_session.reset();
}

void larkhopFrame::stop_tracing()
{
    if (!engine) return;
    engine->stop_trace();
    show_idle();
}

void larkhopFrame::show_idle()
{
    if (host_entry->IsEnabled()) return;
    enable_trace_settings(*this, true);
    trace_button->SetLabel(_("Trace"));
    host_entry->SetFocus();
}

void larkhopFrame::on_quit(wxCommandEvent&)
{
    stop_tracing();
    Destroy();
}

void larkhopFrame::on_key_up(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        stop_tracing();
    else
        event.Skip();
}
