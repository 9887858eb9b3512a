// The window under hostile text, faults and start/stop storms, in the
// client namespace of the window test bed (tests/workflow_bed.sh): hostile
// city names in the real map page (WebKitGTK), 200 traces started and
// stopped in quick succession, a public-address service that accepts and
// never answers, a destination that refuses the probes, and a capture
// device that goes away.
#include <dirent.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/arrstr.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "gui_test.h"
#include "window_fixture.h"
#include "http_test_server.h"
#include "main_frame.h"
#include "map_page_query.h"
#include "pathfinch.h"
#include "process_counts.h"
#include "registry_fixtures.h"
#include "whois_test_server.h"
#include "window_picture.h"

namespace {

using steady = std::chrono::steady_clock;

enum { ip_col = 1, icmp_col = 4, tcp_col = 5 };

// encodeURIComponent of a text, computed here from its UTF-8 bytes: the
// page's answer in this form cannot be confused by the quoting under test.
wxString uri_component(const wxString& text)
{
    static const char* const unreserved = "-_.!~*'()";
    wxString encoded;
    const wxScopedCharBuffer bytes = text.utf8_str();
    for (size_t i = 0; i < bytes.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.data()[i]);
        if (std::isalnum(c) || std::strchr(unreserved, c) != nullptr)
            encoded += static_cast<char>(c);
        else
            encoded += wxString::Format("%%%02X", c);
    }
    return encoded;
}

class reliability_window : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        http = std::make_unique<http_test_server>("127.0.0.6", 80,
                                                  http_test_server::ok("203.0.113.7\n"));
        iana = std::make_unique<whois_test_server>(
            "127.0.0.2", whois_test_server::answer(registry_fixture::iana));
        ripe = std::make_unique<whois_test_server>(
            "127.0.0.3", whois_test_server::answer(registry_fixture::ripe));
        ASSERT_TRUE(http->listening() && iana->listening() && ripe->listening());
        frame = open_main_window();
    }

    static void TearDownTestSuite()
    {
        close_main_window(frame);
        iana.reset();
        ripe.reset();
        http.reset();
    }

    static void click_trace_button() { ::click_trace_button(*frame); }
    static bool tracing() { return window_tracing(*frame); }
    static wxString cell(long row, int column) { return row_cell(*frame, row, column); }

    static larkhopFrame* frame;
    static std::unique_ptr<http_test_server> http;
    static std::unique_ptr<whois_test_server> iana;
    static std::unique_ptr<whois_test_server> ripe;
};

larkhopFrame* reliability_window::frame = nullptr;
std::unique_ptr<http_test_server> reliability_window::http;
std::unique_ptr<whois_test_server> reliability_window::iana;
std::unique_ptr<whois_test_server> reliability_window::ripe;

}  // namespace

// Cities as a location database could hold them: each reaches the page's
// node list exactly, and none adds a script, an element or a global.
TEST_F(reliability_window, hostile_cities_stay_values_in_the_map_page)
{
    ASSERT_TRUE(wait_until([] { return frame->map_loaded; }, 20000)) << "map page did not load";
    const wxString elements = "document.querySelectorAll('script, img, iframe').length";
    const wxString scripts_before = ask_page(frame->map_view, elements);
    const char* const cities[] = {
        "O'Brien \"the\" \\ back\\slash\\",
        "</script><script>window.pathfinch_injected = 1;</script>",
        "<img src=x onerror=\"window.pathfinch_injected = 1\">",
        "line\r\nbreak\nand\rmore, comma",
        "'); window.pathfinch_injected = 1; ('",
        "\\'}); window.pathfinch_injected = 1; //",
        "=HYPERLINK(\"x\") +1 -1 @A1",
        "sep\xE2\x80\xA8" "arated\xE2\x80\xA9",
    };
    frame->clear_plot();
    int node = 2;
    for (const char* raw : cities) {
        hop_record r;
        r.hop = node - 1;
        r.ttl = r.hop;
        r.kind = 1;
        r.address = wxString::Format("198.51.100.%d", node);
        r.location = {"DE", wxString::FromUTF8(raw), 50.0f + node, 7.0f};
        frame->plot_node(r);
        ++node;
    }
    node = 2;
    for (const char* raw : cities) {
        const wxString asked =
            wxString::Format("encodeURIComponent(nodes.get('%d').city)", node);
        EXPECT_EQ(ask_page(frame->map_view, asked), uri_component(wxString::FromUTF8(raw)))
            << raw;
        ++node;
    }
    EXPECT_EQ(ask_page(frame->map_view, "typeof window.pathfinch_injected"), "undefined");
    EXPECT_EQ(ask_page(frame->map_view, elements), scripts_before);
    // A burst of plots is drawn together, a moment after the first.
    const wxString marks = "document.querySelectorAll('.hop-mark').length";
    EXPECT_TRUE(wait_until([&] { return ask_page(frame->map_view, marks) == wxString::Format("%d", node - 2); }, 5000))
        << ask_page(frame->map_view, marks) << " marks";
    frame->clear_plot();
}

// A right-to-left override in an owner from a registry, and in a line of
// the Log page, is shown as an escape instead of reversing what follows it.
TEST_F(reliability_window, bidi_override_shown_in_the_cell_and_the_log)
{
    std::string answer = registry_fixture::ripe;
    const std::string usual = "EXAMPLE-LAN-NET";
    answer.replace(answer.find(usual), usual.size(), "EVIL\xE2\x80\xAEgnp.exe");
    ripe.reset();
    ripe = std::make_unique<whois_test_server>("127.0.0.3", whois_test_server::answer(answer));
    ASSERT_TRUE(ripe->listening());
    frame->host_entry->SetValue("r2.bed.test");
    click_trace_button();
    const bool filled = wait_until([] { return !cell(2, 6).empty(); }, 15000);
    if (tracing())
        click_trace_button();
    ripe.reset();
    ripe = std::make_unique<whois_test_server>(
        "127.0.0.3", whois_test_server::answer(registry_fixture::ripe));
    ASSERT_TRUE(filled) << "no owner for hop 2; log:\n" << frame->log_text->GetValue();
    EXPECT_EQ(cell(2, 6), "EVIL\\u202egnp.exe");
    frame->append_log(wxString::FromUTF8("ISP is : EVIL\xE2\x80\xAEgnp.exe"));
    EXPECT_TRUE(frame->log_text->GetValue().EndsWith("\nISP is : EVIL\\u202egnp.exe\n"));
}

// 200 traces started and stopped with the Trace button in quick
// succession, alternating between a far host and one at hop 2. Afterwards
// a trace of the near host shows only its own rows (no row of a far trace
// comes back late), and once the lookups are done no thread is left.
TEST_F(reliability_window, two_hundred_starts_and_stops)
{
    frame->host_entry->SetValue("far.bed.test");
    click_trace_button();
    ASSERT_TRUE(wait_until([] { return cell(5, 0) == "6"; }, 15000))
        << "no destination row; log:\n" << frame->log_text->GetValue();
    click_trace_button();
    ASSERT_FALSE(tracing());
    // The lookups of that trace end. The lookup pool keeps the threads it
    // started and may start more during the storm, up to its bound; the
    // toolkit's and WebKit's pools are not counted.
    process_events(3000);
    const int threads = threads_beside_pool(*frame->engine);

    const int pauses_ms[] = {0, 1, 3, 10};
    const auto started = steady::now();
    for (int i = 0; i < 200; ++i) {
        frame->host_entry->SetValue(i % 2 ? "r2.bed.test" : "far.bed.test");
        click_trace_button();
        ASSERT_TRUE(tracing()) << "cycle " << i;
        process_events(pauses_ms[i % 4]);
        click_trace_button();
        ASSERT_FALSE(tracing()) << "cycle " << i;
    }
    std::printf("200 starts and stops in %.2f s\n",
                std::chrono::duration<double>(steady::now() - started).count());

    frame->host_entry->SetValue("r2.bed.test");
    click_trace_button();
    ASSERT_TRUE(wait_until([] { return cell(2, 0) == "3"; }, 15000))
        << "no row for hop 2; log:\n" << frame->log_text->GetValue();
    // Time for anything late of the far traces to arrive.
    process_events(2000);
    click_trace_button();
    EXPECT_EQ(cell(2, 1), "198.51.100.20");
    for (int row = 3; row < hop_capacity; ++row) {
        EXPECT_EQ(cell(row, 0), "") << "row " << row;
        EXPECT_EQ(cell(row, 1), "") << "row " << row;
        EXPECT_EQ(frame->hops[row].address, "") << "row " << row;
    }
    EXPECT_TRUE(wait_until([&] { return threads_beside_pool(*frame->engine) <= threads; }, 30000))
        << threads_beside_pool(*frame->engine) << " threads beside the lookup pool, " << threads
        << " before";
    EXPECT_TRUE(pool_within_bound(*frame->engine)) << frame->engine->lookup_threads_started();
    std::printf("threads beside the lookup pool: %d before, %d after; lookup threads: %zu\n",
                threads, threads_beside_pool(*frame->engine), frame->engine->lookup_threads_started());
}

// The window is built while a public-address service accepts the request
// and never answers: it still opens, after the fetch's own time limit.
TEST_F(reliability_window, opens_with_a_silent_public_address_service)
{
    http.reset();
    http_test_server silent("127.0.0.6", 80, http_test_server::silent());
    ASSERT_TRUE(silent.listening());
    const auto started = steady::now();
    auto* second = new larkhopFrame("PathFinch");
    second->Show(true);
    const double took = std::chrono::duration<double>(steady::now() - started).count();
    std::printf("window built in %.2f s with a silent public-address service\n", took);
    EXPECT_EQ(silent.requests().size(), 1u);
    EXPECT_TRUE(second->IsShown());
    EXPECT_TRUE(second->log_text->GetValue().StartsWith("\nPublic IP is : \n"))
        << second->log_text->GetValue();
    // Bounded: the toolkit's own limit for a silent server is ten minutes.
    EXPECT_LT(took, 60.0);
    second->Destroy();
    process_events(100);
}

// A destination whose firewall refuses port 80 with a port unreachable and
// echo requests as administratively prohibited: it is the last row, marked
// in both reply columns, and the Log page says why in words. A picture of
// the Trace page goes to /tmp/pathfinch-unreachable.png.
TEST_F(reliability_window, refusing_destination_is_the_last_row_with_its_marks)
{
    const std::string in_destination =
        std::string("ip netns exec ") + std::getenv("PATHFINCH_BED_DESTINATION_NS") + " nft ";
    const std::string rules = "table ip pf { chain in { type filter hook input priority 0; "
                              "tcp dport 80 reject; icmp type echo-request reject with icmp "
                              "type admin-prohibited; }; }";
    ASSERT_EQ(std::system((in_destination + "'" + rules + "'").c_str()), 0);
    const size_t log_mark = frame->log_text->GetValue().length();
    frame->host_entry->SetValue("far.bed.test");
    click_trace_button();
    ASSERT_TRUE(tracing());
    EXPECT_TRUE(wait_until([] { return cell(5, tcp_col) == "!P" && cell(5, icmp_col) == "!X"; },
                           15000))
        << cell(5, tcp_col) << " " << cell(5, icmp_col) << "\n"
        << frame->log_text->GetValue().Mid(log_mark);
    process_events(300);
    EXPECT_EQ(cell(5, ip_col), "203.0.113.80");
    EXPECT_EQ(frame->results_list->GetItemBackgroundColour(5), wxColour(0, 100, 0));
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(cell(row, tcp_col), "Yes") << row;
        EXPECT_EQ(cell(row, icmp_col), "Yes") << row;
    }
    for (int row = 6; row < hop_capacity; ++row) EXPECT_EQ(cell(row, ip_col), "") << row;
    const wxArrayString lines = wxSplit(frame->log_text->GetValue().Mid(log_mark), '\n', '\0');
    const auto logged = [&](const wxString& start, const wxString& end) {
        for (const wxString& line : lines)
            if (line.StartsWith(start) && line.EndsWith(end)) return true;
        return false;
    };
    EXPECT_TRUE(logged("TCP Reply TTL : 5 , IP : 203.0.113.80 , Time : ", " , port unreachable"));
    EXPECT_TRUE(logged("ICMP Reply TTL : 5 , IP : 203.0.113.80 , Time : ",
                       " , administratively prohibited"));

    wxNotebook* notebook = wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    ASSERT_NE(notebook, nullptr);
    notebook->SetSelection(0);
    // Wide enough for every column to show.
    const wxSize size = frame->GetSize();
    frame->SetSize(1240, size.GetHeight());
    frame->Raise();
    process_events(500);
    EXPECT_TRUE(save_window_picture(frame, "/tmp/pathfinch-unreachable.png"));
    frame->SetSize(size);

    click_trace_button();
    EXPECT_FALSE(tracing());
    EXPECT_EQ(std::system((in_destination + "delete table ip pf").c_str()), 0);
}

// The capture device goes in the middle of a trace (the client's link is
// deleted): the Log page says so, the window stays usable, and the next
// trace fails at once with a clear line (the routes went with the link).
// Last in this file: the bed has no link afterwards.
TEST_F(reliability_window, capture_device_disappears_mid_trace)
{
    frame->host_entry->SetValue("far.bed.test");
    click_trace_button();
    ASSERT_TRUE(tracing());
    ASSERT_TRUE(wait_until([] { return cell(5, 0) == "6"; }, 15000))
        << "no destination row; log:\n" << frame->log_text->GetValue();
    ASSERT_EQ(std::system("ip link del eth0"), 0);
    EXPECT_TRUE(wait_until([] { return frame->log_text->GetValue().Contains("pcap_loop failed : "); },
                           10000))
        << frame->log_text->GetValue();
    // Stop Trace still works, and so does the next trace, which fails.
    click_trace_button();
    EXPECT_FALSE(tracing());
    const size_t before = frame->log_text->GetValue().length();
    const auto started = steady::now();
    click_trace_button();
    EXPECT_TRUE(wait_until(
        [&] {
            return frame->log_text->GetValue().Mid(before).Contains(
                "Cannot trace 203.0.113.80 : this machine has no IPv4 route to it");
        },
        10000))
        << frame->log_text->GetValue().Mid(before);
    std::printf("the next trace failed after %.3f s\n",
                std::chrono::duration<double>(steady::now() - started).count());
    click_trace_button();
    EXPECT_FALSE(tracing());
}
