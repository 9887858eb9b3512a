// An IPv6 trace in the window, in the client namespace of the bed that
// `workflow_bed.sh --ipv6` builds (hops 1-4 routers on 2001:db8::/32, hop 5
// the destination far6.bed.test, a name with only an IPv6 address): the
// destination field, the rows, the wider IP column, the Log's IPv6 link
// lines; then an IPv4 trace with the widths of an IPv4 trace. Nothing
// serves whois or the public address here: those lookups fail at once.
// With `workflow_bed.sh --ipv6-only` the client has no IPv4 at all: the
// window opens ready, asks the public-address service over IPv6 and traces
// the AAAA-only name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "http_test_server.h"
#include "window_fixture.h"
#include "main_frame.h"
#include "window_picture.h"

namespace {

enum { no_col, ip_col, host_col, location_col, icmp_col, tcp_col };

larkhopFrame* frame = nullptr;

wxString cell(long row, int column) { return row_cell(*frame, row, column); }
bool tracing() { return window_tracing(*frame); }

void click_trace(const char* host)
{
    if (host != nullptr) frame->host_entry->SetValue(host);
    click_trace_button(*frame);
}

void trace_until_row(const char* host, long row)
{
    click_trace(host);
    ASSERT_TRUE(wait_until(tracing));
    ASSERT_TRUE(wait_until([row] { return cell(row, no_col) == wxString::Format("%ld", row + 1); },
                           10000))
        << "log:\n" << frame->log_text->GetValue();
    click_trace(nullptr);
    ASSERT_TRUE(wait_until([] { return !tracing(); }));
}

TEST(ipv6_window, an_aaaa_only_name_traces_over_ipv6)
{
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    const int ipv4_width = frame->results_list->GetColumnWidth(ip_col);
    const int ipv4_field = frame->destination_field->GetSize().GetWidth();

    click_trace("far6.bed.test");
    ASSERT_TRUE(wait_until(tracing));
    ASSERT_TRUE(wait_until([] { return cell(5, icmp_col) == "Yes" && cell(5, tcp_col) == "Yes"; },
                           10000))
        << "log:\n" << frame->log_text->GetValue();
    EXPECT_EQ(frame->destination_field->GetValue(), "2001:67c:2e8::80");
    const char* hops[] = {"2001:db8::1", "2001:db8::2", "2001:db8:0:1::2", "2001:db8:0:2::2",
                          "2001:db8:0:3::2", "2001:67c:2e8::80"};
    for (long row = 0; row <= 5; ++row) EXPECT_EQ(cell(row, ip_col), hops[row]) << row;
    EXPECT_EQ(cell(6, ip_col), "");
    // The longest IPv6 address fits in the column, and the destination
    // field shows the whole address.
    const int longest =
        frame->results_list->GetTextExtent("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff").GetWidth();
    EXPECT_GT(frame->results_list->GetColumnWidth(ip_col), longest);
    EXPECT_GT(frame->destination_field->GetSize().GetWidth(),
              frame->destination_field->GetTextExtent("2001:67c:2e8::80").GetWidth());
    const wxString log = frame->log_text->GetValue();
    for (const char* line : {"\nfar6.bed.test resolved to 2001:67c:2e8::80\n",
                             "\nLocal IPv6 address : 2001:db8::1 , eth0\n",
                             "\nSelected device has gateway : fe80::2\n",
                             "\nTCP Reply TTL : 1 , IP : 2001:db8::2 , Time : ",
                             "\nTCP Reply TTL : 5 with ack 2001:67c:2e8::80\n"})
        EXPECT_NE(log.find(line), wxString::npos) << line << "\nlog:\n" << log;
    // Documentation addresses are private: no lookup goes out for them.
    ASSERT_TRUE(wait_until([] { return cell(1, host_col) == "Private Network"; }, 10000));
    EXPECT_EQ(cell(0, host_col), "Local Machine");

    const char* artifacts = std::getenv("PATHFINCH_ARTIFACTS");
    frame->SetSize(1200, 520);
    frame->Raise();
    process_events(800);
    EXPECT_TRUE(save_window_picture(frame, std::string(artifacts ? artifacts : ".") + "/ipv6-trace.png"));
    frame->SetSize(800, 600);
    click_trace(nullptr);
    ASSERT_TRUE(wait_until([] { return !tracing(); }));

    // The next IPv4 trace has the widths an IPv4 trace always had.
    trace_until_row("far.bed.test", 5);
    EXPECT_EQ(frame->destination_field->GetValue(), "203.0.113.80");
    EXPECT_EQ(cell(1, ip_col), "10.0.0.2");
    EXPECT_EQ(frame->results_list->GetColumnWidth(ip_col), ipv4_width);
    EXPECT_EQ(frame->destination_field->GetSize().GetWidth(), ipv4_field);
}

TEST(ipv6_window, opens_ready_without_ipv4)
{
    // api6.ipify.org is ::1 in the bed's hosts file.
    http_test_server service("::1", 80, http_test_server::ok("2001:db8:ffff::1\n"));
    ASSERT_TRUE(service.listening());
    frame = new larkhopFrame("PathFinch");
    frame->Show(true);
    process_events(300);
    struct closer {
        ~closer()
        {
            frame->Destroy();
            process_events(100);
            frame = nullptr;
        }
    } close_at_end;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_NE(service.requests()[0].find("\r\nHost: api6.ipify.org\r\n"), std::string::npos)
        << service.requests()[0];
    EXPECT_NE(frame->log_text->GetValue().find("Public IP is : 2001:db8:ffff::1\n"), wxString::npos);

    click_trace("far6.bed.test");
    ASSERT_TRUE(wait_until(tracing));
    ASSERT_TRUE(wait_until([] { return cell(5, icmp_col) == "Yes" && cell(5, tcp_col) == "Yes"; },
                           10000))
        << "log:\n" << frame->log_text->GetValue();
    EXPECT_EQ(frame->destination_field->GetValue(), "2001:67c:2e8::80");
    const char* hops[] = {"2001:db8::1", "2001:db8::2", "2001:db8:0:1::2", "2001:db8:0:2::2",
                          "2001:db8:0:3::2", "2001:67c:2e8::80"};
    for (long row = 0; row <= 5; ++row) EXPECT_EQ(cell(row, ip_col), hops[row]) << row;
    click_trace(nullptr);
    ASSERT_TRUE(wait_until([] { return !tracing(); }));
    const wxString log = frame->log_text->GetValue();
    for (const char* line : {"\nLocal IP address : 2001:db8::1\n", "\nSelected device : eth0\n",
                             "\nLocal IPv6 address : 2001:db8::1 , eth0\n"})
        EXPECT_NE(log.find(line), wxString::npos) << line << "\nlog:\n" << log;
    for (const char* line : {"Unable to resolve source ip", "No pcap device selected", "Not yet ready"})
        EXPECT_EQ(log.find(line), wxString::npos) << line << "\nlog:\n" << log;
}

}  // namespace
