// File > Open Trace, Compare With and Save Trace in the window: a saved
// trace of rounds (a real run in the bed, kept with the trace file fuzz
// target's seeds) shown in the rows with its statistics and Log; a file
// that is none refused with the window as it was; a second trace whose hop 2
// answered from another router marked there, both times side by side and
// the difference in the Log; and the shown trace saved again byte for byte.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <wx/textctrl.h>
#include <wx/timer.h>

#include "alert_rules.h"
#include "info_box.h"
#include "trace_replay.h"
#include "window_fixture.h"

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(trace_files_window, open_compare_and_save)
{
    char name[] = "/tmp/pf-trace-files-XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string saved = file_text(PF_SAVED_TRACE);
    ASSERT_NE(saved.find("\"rounds\":4"), std::string::npos);
    larkhopFrame* frame = open_main_window();
    main_window_closer closer{frame};

    write_text(dir + "/cut.pftrace", saved.substr(0, saved.size() / 2));
    wxString reason;
    EXPECT_FALSE(frame->open_trace_file(dir + "/cut.pftrace", reason));
    EXPECT_TRUE(reason.Contains("not JSON")) << reason;
    EXPECT_EQ(frame->results_list->GetItemCount(), 0);
    EXPECT_EQ(frame->shown_session(), nullptr);

    ASSERT_TRUE(frame->open_trace_file(PF_SAVED_TRACE, reason)) << reason;
    process_events(200);
    EXPECT_EQ(frame->destination_field->GetValue(), "10.0.3.2");
    EXPECT_EQ(frame->host_entry->GetValue(), "10.0.3.2");
    EXPECT_EQ(row_cell(*frame, 2, 1), "10.0.1.2");
    EXPECT_EQ(row_cell(*frame, 4, 1), "10.0.3.2");
    EXPECT_EQ(row_cell(*frame, 4, 10), "5");  // sent: both kinds in round 1, one each after
    ASSERT_NE(frame->shown_session(), nullptr);
    EXPECT_EQ(frame->shown_session()->statistics().rounds_completed(), 4);
    const wxString log = frame->log_text->GetValue();
    EXPECT_TRUE(log.Contains("Opened trace : " PF_SAVED_TRACE));
    EXPECT_TRUE(log.Contains("Valid IP provided"));  // the saved run's own Log
    EXPECT_FALSE(window_tracing(*frame));

    // Hop 2 answered from another router in the other trace.
    write_text(dir + "/other.pftrace", replaced_all(saved, "10.0.1.2", "10.0.1.99"));
    ASSERT_TRUE(frame->compare_with_file(dir + "/other.pftrace", reason)) << reason;
    EXPECT_TRUE(row_cell(*frame, 2, 15).StartsWith("10.0.1.99  ")) << row_cell(*frame, 2, 15);
    EXPECT_TRUE(row_cell(*frame, 3, 15).StartsWith("10.0.2.2  ")) << row_cell(*frame, 3, 15);
    EXPECT_EQ(frame->results_list->GetItemBackgroundColour(2), wxColour(255, 214, 153));
    EXPECT_NE(frame->results_list->GetItemBackgroundColour(3), wxColour(255, 214, 153));
    const wxString compared = frame->log_text->GetValue();
    EXPECT_TRUE(compared.Contains("Compare : hop 2 : 10.0.1.2 (")) << compared;
    EXPECT_FALSE(compared.Contains("Compare : hop 3 :"));

    ASSERT_TRUE(frame->save_trace_to(dir + "/again.pftrace"));
    EXPECT_EQ(file_text(dir + "/again.pftrace"), saved);
    system(("rm -rf " + dir).c_str());
}

// A rule that starts to hold as a round of the window's trace closes is
// told once, in the Log (and as a desktop notification); a saved trace
// played back tells nothing.
TEST(trace_files_window, alerts_as_rounds_close)
{
    larkhopFrame* frame = open_main_window();
    main_window_closer closer{frame};
    saved_trace saved;
    std::string reason;
    ASSERT_TRUE(read_trace_file(file_text(PF_SAVED_TRACE), saved, reason)) << reason;
    trace_session live;
    replay_trace(saved, live, nullptr);
    alert_rule rule;
    ASSERT_TRUE(parse_alert_rule("rtt>0", rule, reason));
    frame->alerts = std::make_shared<alert_watch>(std::vector<alert_rule>{rule}, "");
    frame->check_alerts(live, 4);
    frame->check_alerts(live, 4);
    process_events(100);
    const wxString log = frame->log_text->GetValue();
    const int told = log.Find("Alert : round-trip time ");
    ASSERT_NE(told, wxNOT_FOUND) << log;
    EXPECT_EQ(log.Mid(told + 1).Find("Alert : "), wxNOT_FOUND) << log;

    // A fresh watch would tell the opened trace's rounds, were they told.
    frame->alerts = std::make_shared<alert_watch>(std::vector<alert_rule>{rule}, "");
    wxString why;
    ASSERT_TRUE(frame->open_trace_file(PF_SAVED_TRACE, why)) << why;
    EXPECT_EQ(frame->log_text->GetValue().Mid(told + 1).Find("Alert : "), wxNOT_FOUND);
}

// An opened trace whose hop 2 answered the echo probe of round 1 from
// another router: its row, its details and its export all name both.
TEST(trace_files_window, opened_split_hop_in_row_details_and_export)
{
    char name[] = "/tmp/pf-trace-split-XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string echo_at_2 = "\"hop\":2,\"address\":\"10.0.1.2\",\"round\":1,\"tcp\":false";
    std::string split = file_text(PF_SAVED_TRACE);
    const size_t at = split.find(echo_at_2);
    ASSERT_NE(at, std::string::npos);
    split.replace(at, echo_at_2.size(), replaced_all(echo_at_2, "10.0.1.2", "10.0.1.99"));
    write_text(dir + "/split.pftrace", split);

    larkhopFrame* frame = open_main_window();
    main_window_closer closer{frame};
    wxString reason;
    ASSERT_TRUE(frame->open_trace_file(dir + "/split.pftrace", reason)) << reason;
    process_events(200);
    const wxString row = row_cell(*frame, 2, 1);
    EXPECT_TRUE(row.Contains("10.0.1.2") && row.Contains("10.0.1.99")) << row;

    const hop_record record = frame->hops[2];
    const wxString details = text_of_info_box([&] { frame->show_location_info(record); });
    EXPECT_TRUE(details.Contains("TCP probes answered by : 10.0.1.2\n")) << details;
    EXPECT_TRUE(details.Contains("ICMP probes answered by : 10.0.1.99\n")) << details;

    ASSERT_TRUE(frame->export_to(dir + "/split.csv"));
    const std::string csv = file_text(dir + "/split.csv");
    EXPECT_NE(csv.find("\r\n2,10.0.1.2 | 10.0.1.99,"), std::string::npos) << csv;
    system(("rm -rf " + dir).c_str());
}

}  // namespace
