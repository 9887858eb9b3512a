// A repeating trace in the window, in the client namespace of the bed that
// workflow_bed.sh builds (hops 1-4 routers, hop 5 the destination
// far.bed.test): the statistics columns, the Latency page, Export
// Statistics, and the one-shot trace after it as it always was. Nothing
// serves whois or the public address here: those lookups fail at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "window_fixture.h"
#include "main_frame.h"
#include "map_page_query.h"
#include "pathfinch.h"
#include "window_picture.h"

namespace {

enum { no_col, ip_col, time_col = 7, loss_col = 9, sent_col, avg_col, best_col, worst_col,
       jitter_col };

larkhopFrame* frame = nullptr;

wxString cell(long row, int column) { return row_cell(*frame, row, column); }
bool tracing() { return window_tracing(*frame); }
long rounds_closed() { return frame->engine ? frame->engine->session().statistics().rounds_completed() : 0; }

void start_trace(bool repeat, const char* interval)
{
    frame->repeat_box->SetValue(repeat);
    ASSERT_TRUE(frame->interval_field->SetStringSelection(interval));
    frame->host_entry->SetValue("far.bed.test");
    click_trace_button(*frame);
}

void stop_trace() { click_trace_button(*frame); }

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count_of(const wxString& text, const wxString& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The window's statistics, its Latency page and its exported statistics
// through one repeating trace; then a one-shot trace clears them.
TEST(repeat_window, rounds_fill_statistics_latency_and_export)
{
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    const std::string artifacts = std::getenv("PATHFINCH_ARTIFACTS") ? std::getenv("PATHFINCH_ARTIFACTS") : ".";
    start_trace(true, "0.2 s");
    ASSERT_TRUE(wait_until(tracing));
    EXPECT_FALSE(frame->repeat_box->IsEnabled());
    EXPECT_FALSE(frame->interval_field->IsEnabled());
    // A round closes 3 s after it left; then one closes every 0.2 s.
    ASSERT_TRUE(wait_until([] { return rounds_closed() >= 8; }, 15000))
        << "log:\n" << frame->log_text->GetValue();

    for (long row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row - 1, no_col), wxString::Format("%ld", row));
        EXPECT_EQ(cell(row, loss_col), "0.0");
        EXPECT_GE(std::atol(cell(row, sent_col).c_str()), 8);
        for (int column : {avg_col, best_col, worst_col})
            EXPECT_TRUE(cell(row, column).Matches("*.??")) << column << ": " << cell(row, column);
        EXPECT_LE(std::atof(cell(row, best_col).c_str()), std::atof(cell(row, worst_col).c_str()));
    }
    for (int column = loss_col; column <= jitter_col; ++column) EXPECT_EQ(cell(6, column), "");

    // The Statistics page: one item per hop with figures, its "No." and IP
    // cell as the row's, then the same figures (both lists are written when
    // a round closes).
    wxListCtrl* figures = frame->statistics_list;
    ASSERT_EQ(figures->GetItemCount(), 5);
    for (long item = 0; item < 5; ++item) {
        SCOPED_TRACE(item);
        const long row = item + 1;
        EXPECT_EQ(figures->GetItemText(item, 0), cell(row, no_col));
        EXPECT_EQ(figures->GetItemText(item, 1), cell(row, ip_col));
        for (int column = loss_col; column <= jitter_col; ++column)
            EXPECT_EQ(figures->GetItemText(item, 2 + column - loss_col), cell(row, column)) << column;
    }

    const wxString log = frame->log_text->GetValue();
    EXPECT_NE(log.find("Rounds every 0.200 s : routers that limit"), wxString::npos) << log;
    // Round 1's answers are logged as a one-shot trace's; later rounds' are not.
    EXPECT_EQ(count_of(log, "Reply TTL : 5 "), 2u) << log;

    // The Latency page draws the rounds; rows chosen in the list are bold.
    ASSERT_TRUE(wait_until([] {
        return std::atol(ask_page(frame->latency_view, "rounds.length").c_str()) >= 8;
    }, 5000));
    EXPECT_EQ(ask_page(frame->latency_view, "hops.join(',')"), "1,2,3,4,5");
    frame->results_list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    process_events(200);
    EXPECT_EQ(ask_page(frame->latency_view, "highlighted.join(',')"), "2");
    // The findings show under the results, each written once to the Log
    // however many rounds closed; selecting one selects its hop's row.
    ASSERT_FALSE(frame->shown_findings.empty()) << log;
    ASSERT_EQ(frame->findings_list->GetCount(), frame->shown_findings.size());
    for (size_t i = 0; i < frame->shown_findings.size(); ++i) {
        EXPECT_EQ(frame->findings_list->GetString(i), frame->shown_findings[i].text);
        const wxString now = frame->log_text->GetValue();
        EXPECT_EQ(count_of(now, "\nFinding : " + frame->shown_findings[i].text + "\n"), 1u) << now;
    }
    const finding& open = frame->shown_findings.back();
    EXPECT_EQ(open.kind, finding_kind::port_open) << open.text;
    EXPECT_EQ(open.hop, 5);
    // The window's findings count hops as its list's "No." does.
    EXPECT_TRUE(open.text.Contains("203.0.113.80 answered at No. 6 ")) << open.text;
    frame->findings_list->SetSelection(static_cast<int>(frame->shown_findings.size() - 1));
    wxCommandEvent chosen(wxEVT_COMMAND_LISTBOX_SELECTED, frame->findings_list->GetId());
    chosen.SetInt(frame->findings_list->GetSelection());
    chosen.SetEventObject(frame->findings_list);
    frame->findings_list->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(frame->results_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 5);
    EXPECT_EQ(frame->results_list->GetSelectedItemCount(), 1);

    auto* notebook = dynamic_cast<wxNotebook*>(frame->FindWindowByName("notebook"));
    ASSERT_NE(notebook, nullptr);
    // Wide enough for every column in the pictures.
    frame->SetSize(1560, 640);
    notebook->SetSelection(0);
    frame->Raise();
    process_events(500);
    EXPECT_TRUE(save_window_picture(frame, artifacts + "/repeat-trace.png"));
    notebook->SetSelection(3);
    process_events(1500);
    EXPECT_NE(ask_page(frame->latency_view, "document.querySelectorAll('canvas').length"), "0") << ask_page(frame->latency_view, "typeof uPlot + ' ' + page_errors.join('; ')");
    EXPECT_TRUE(save_window_picture(frame, artifacts + "/latency-window.png"));
    // The Paths page: each router's loss and average as the rounds close,
    // every edge coloured as lossless; at 800x600 every node inside the page.
    frame->SetSize(800, 600);
    notebook->SetSelection(4);
    process_events(1000);
    const wxString destination_label =
        "paths_state().nodes.filter(n => n.hop === 5).map(n => n.label).join()";
    EXPECT_TRUE(wait_until([&] { return ask_page(frame->paths_view, destination_label).Contains("\nloss 0 %\navg "); }, 5000))
        << ask_page(frame->paths_view, destination_label);
    EXPECT_EQ(ask_page(frame->paths_view, "[...new Set(paths_state().edges.map(e => e.colour))].join()"),
              "rgb(46,139,87)");
    EXPECT_EQ(ask_page(frame->paths_view,
                       "String(paths_state().nodes.every(n => n.box.x1 >= 0 && n.box.y1 >= 0 && "
                       "n.box.x2 <= graph.width() && n.box.y2 <= graph.height()))"),
              "true");
    EXPECT_TRUE(save_window_picture(frame, artifacts + "/paths-repeat-window.png"));

    // At the window's own size, the Statistics page shows every figure.
    notebook->SetSelection(5);
    process_events(500);
    EXPECT_TRUE(save_window_picture(frame, artifacts + "/statistics-window.png"));
    notebook->SetSelection(0);

    // The engine tells the window the trace ended, and how; the button was
    // the user's to press, and its label is the window's own.
    EXPECT_FALSE(frame->rows_trace_end.has_value());
    stop_trace();
    EXPECT_TRUE(wait_until([] { return !tracing(); }));
    EXPECT_TRUE(wait_until([] { return frame->rows_trace_end.has_value(); }));
    EXPECT_EQ(frame->rows_trace_end, trace_end::stopped);
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    EXPECT_TRUE(frame->repeat_box->IsEnabled());
    // The page is sent the closed rounds together, at most once a second:
    // once the trace stopped it holds every one of them, in order.
    ASSERT_NE(frame->shown_session(), nullptr);
    const long closed = frame->shown_session()->statistics().rounds_completed();
    EXPECT_TRUE(wait_until([&] {
        return std::atol(ask_page(frame->latency_view, "rounds.length").c_str()) == closed;
    }, 5000)) << closed << " closed, the page has " << ask_page(frame->latency_view, "rounds.length");
    EXPECT_EQ(ask_page(frame->latency_view, "String(rounds.every((r, i) => r.round === i + 1))"), "true");
    const std::string path = artifacts + "/statistics.csv";
    std::remove(path.c_str());
    ASSERT_TRUE(frame->export_statistics_to(path));
    const std::string csv = file_bytes(path);
    EXPECT_EQ(csv.rfind("Hop,Addresses,Rounds,TCP Sent,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\r\n5,203.0.113.80 ("), std::string::npos) << csv;
    EXPECT_EQ(csv.find("\r\n6,"), std::string::npos) << csv;

    // Without Repeat, the trace is the one-shot trace: no statistics, and
    // the Latency page starts empty.
    const size_t findings_logged = count_of(frame->log_text->GetValue(), "\nFinding : ");
    start_trace(false, "0.2 s");
    EXPECT_FALSE(frame->rows_trace_end.has_value());
    ASSERT_TRUE(wait_until([] { return cell(4, no_col) == "5"; }, 10000));
    process_events(500);
    for (long row = 0; row < 30; ++row)
        for (int column = loss_col; column <= jitter_col; ++column)
            EXPECT_EQ(cell(row, column), "") << row << "," << column;
    EXPECT_EQ(ask_page(frame->latency_view, "rounds.length"), "0");
    EXPECT_EQ(frame->statistics_list->GetItemCount(), 0);
    // Its findings show on the page; its Log holds none of them.
    EXPECT_TRUE(wait_until([] { return frame->findings_list->GetCount() > 0; }, 5000));
    const wxString one_shot_log = frame->log_text->GetValue();
    EXPECT_EQ(count_of(one_shot_log, "\nFinding : "), findings_logged);
    stop_trace();
}

}  // namespace
