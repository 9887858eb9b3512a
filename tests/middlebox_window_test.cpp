// The window on the bed whose router 3 (10.0.2.2) runs a transparent proxy
// for port 80 (workflow_bed.sh --proxy): its SYN-ACK bears the address of
// the destination at hop 5. Row 3 names the middlebox instead of showing
// two branches, the findings say what it means, the node details tell how
// far the hop's answer came back, and the export keeps its fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "gui_test.h"
#include "info_box.h"
#include "main_frame.h"
#include "router_cells.h"
#include "window_fixture.h"

namespace {

enum { no_col, ip_col, host_col, location_col, icmp_col, tcp_col };

constexpr const char* destination = "203.0.113.80";
constexpr const char* middlebox = "10.0.2.2";

larkhopFrame* frame = nullptr;

wxString cell(long row, int column) { return row_cell(*frame, row, column); }

wxString findings_text()
{
    wxString text;
    for (unsigned i = 0; i < frame->findings_list->GetCount(); ++i)
        text += frame->findings_list->GetString(i) + "\n";
    return text;
}

TEST(middlebox_window, row_names_the_middlebox)
{
    const wxString named = wxString(middlebox) + " (middlebox for " + destination + ")";
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    frame->host_entry->SetValue(destination);
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return window_tracing(*frame); }));
    ASSERT_TRUE(
        wait_until([&] { return cell(5, icmp_col) == "Yes" && cell(3, ip_col) == named; }, 10000))
        << "row 3: " << cell(3, ip_col) << "\nlog:\n"
        << frame->log_text->GetValue();
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));

    EXPECT_EQ(cell(3, ip_col), named);
    EXPECT_FALSE(cell(3, ip_col).StartsWith(split_mark));
    EXPECT_EQ(cell(3, tcp_col), "Yes");
    EXPECT_EQ(cell(5, ip_col), destination);
    // Numbered as the list is: hop 3 is No. 4.
    EXPECT_EQ(findings_text(), wxString("Something at No. 4 (") + middlebox +
                                   ") answers TCP port 80 for " + destination +
                                   "; the destination itself is at No. 6. What you measure over "
                                   "TCP to this port ends at that middlebox.\n");

    const wxString details = text_of_info_box([] {
        wxListEvent activate(wxEVT_COMMAND_LIST_ITEM_ACTIVATED, frame->results_list->GetId());
        activate.SetEventObject(frame->results_list);
        activate.m_itemIndex = 3;
        frame->results_list->GetEventHandler()->ProcessEvent(activate);
        wait_until([] { return false; }, 300);
    });
    EXPECT_NE(details.Find("\nTTL : 3\nReceived TTL : 62\nReturn Hops : 3\n"), wxNOT_FOUND)
        << details;

    const std::string path = std::string(std::getenv("PATHFINCH_ARTIFACTS")) + "/middlebox.csv";
    ASSERT_TRUE(frame->export_to(path));
    std::ifstream in(path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find(std::string("\r\n3,") + destination + " | " + middlebox + ","),
              std::string::npos)
        << csv;
    EXPECT_EQ(csv.find("middlebox"), std::string::npos) << csv;
}

}  // namespace
