// Tracing from the window with the real engine, in the client namespace of
// the bed that workflow_bed.sh builds (four routers, public hops 2 and 4, the
// destination far.bed.test = 203.0.113.80). The test serves the public
// address and the whois servers itself and writes a city database and an AS
// table beside its own (private) copy of the executable. The tests run in order on one
// window; the last one closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "as_fixture.h"
#include "csv_export.h"
#include "geo_fixture_writer.h"
#include "gui_test.h"
#include "window_fixture.h"
#include "http_test_server.h"
#include "info_box.h"
#include "main_frame.h"
#include "unreachable_text.h"
#include "map_page_query.h"
#include "window_picture.h"
#include "node_text.h"
#include "owner.h"
#include "program_dir.h"
#include "registry_fixtures.h"
#include "whois_test_server.h"

namespace {

// Backgrounds and text colour the list is expected to use: the fresh one for a row without an
// answer, the local one for row 0, the destination one, with white text, for the row that reached
// the target.
const wxColour fresh_background(252, 255, 232);
const wxColour local_background(255, 250, 205);
const wxColour destination_background(0, 100, 0);
const wxColour white(255, 255, 255);

// The enumerators follow the list's column order, so column_count is 9 and a loop up to it covers
// the number to the AS column. Interface (16) and UDP Reply (17) lie beyond it; the tests that
// read them define their own constants.
enum { no_col, ip_col, host_col, location_col, icmp_col, tcp_col, isp_col, time_col, as_col,
       column_count };

// An unset variable reads as an empty string, the same as one set to nothing, so callers need only
// test for empty. Building a std::string straight from getenv's null would be undefined.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool write_city_database()
{
    std::vector<geo_fixture_entry> entries = {
        {ipv4_number("203.0.113.7"), 32, "AU", "Sydney", -33.8688, 151.2093},
        {ipv4_number("198.51.100.20"), 32, "US", "Denver", 39.7392, -104.9903},
        {ipv4_number("198.51.100.40"), 32, "US", "", 37.751, -97.822},
        {ipv4_number("203.0.113.80"), 32, "DE", "Berlin", 52.52, 13.405},
    };
    const wxString path = program_directory() + "/GeoLiteCity.dat";
    return write_legacy_city_file(path.ToStdString(), entries);
}

// Binary mode keeps each \r\n as written, so the comparison also covers line endings. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const wxString& path)
{
    std::ifstream in(path.ToStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture object for each test, so the window and the servers are static
// and carry their state from test to test. The first test starts a trace that the next ones read
// while it runs, Escape then stops it, and the export reads the records it left. The later tests
// start from an idle window and must leave it idle, with the port fields back at their defaults,
// because the next one relies on that.
class workflow_window : public testing::Test {
protected:
    // The databases are written and the servers listening before the window opens, because the
    // first test checks the public address without waiting for it. A failed ASSERT returns from
    // here at once and leaves frame null.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(write_city_database());
        ASSERT_TRUE(write_as_table((program_directory() + "/ip-asn.dat").ToStdString(),
                                   bed_as_table_csv));
        http = std::make_unique<http_test_server>("127.0.0.6", 80,
                                                  http_test_server::ok("203.0.113.7\n"));
        ASSERT_TRUE(http->listening());
        // The root server is slow, and it serves one query after another,
        // so lookups are still running for a while after the replies came.
        whois_test_server::script root = whois_test_server::answer(registry_fixture::iana);
        root.delay = std::chrono::milliseconds(300);
        iana = std::make_unique<whois_test_server>("127.0.0.2", root);
        ripe = std::make_unique<whois_test_server>(
            "127.0.0.3", whois_test_server::answer(registry_fixture::ripe));
        ASSERT_TRUE(iana->listening() && ripe->listening());

        frame = open_main_window();
    }

    // After a full run frame is already null here, because the last test closes the window itself.
    // The window goes before the servers, so that they are still there for lookups running while
    // it closes.
    static void TearDownTestSuite()
    {
        close_main_window(frame);
        iana.reset();
        ripe.reset();
        http.reset();
    }

    static wxString cell(long row, int column) { return row_cell(*frame, row, column); }
    static wxString log_text() { return frame->log_text->GetValue(); }
    // Compares counts only, so it also holds before any connection was made. It says nothing about
    // results having reached the window, which is why callers that check the window process events
    // for a while afterwards.
    static bool lookups_settled()
    {
        return iana->finished() == iana->connections() && ripe->finished() == ripe->connections();
    }

    // Enter in the host field, as the user presses it.
    static void press_enter_in_host_field(const wxString& host)
    {
        frame->host_entry->SetValue(host);
        wxUIActionSimulator input;
        frame->Raise();
        frame->host_entry->SetFocus();
        input.MouseMove(frame->host_entry->GetScreenRect().GetPosition() + wxPoint(10, 10));
        input.MouseClick();
        // Lets the click take effect before the key is sent, so that Return goes to the host
        // field. Callers then wait for tracing() instead of testing it at once, since simulated
        // input arrives through the display's event queue.
        process_events(100);
        input.Char(WXK_RETURN);
    }

    // The leading :: is needed: without it the name would find this member, which takes no
    // argument, and hide the helper of the same name.
    static void click_trace_button() { ::click_trace_button(*frame); }

    // Hands the key-up event directly to the frame's handler instead of simulating a key press, so
    // it is handled before this returns and callers can check tracing() on the next line.
    static void release_escape_on_window()
    {
        wxKeyEvent key(wxEVT_KEY_UP);
        key.m_keyCode = WXK_ESCAPE;
        key.SetId(frame->GetId());
        key.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(key);
    }

    static bool tracing() { return window_tracing(*frame); }

    // The trace's lookup threads start as its replies are applied; the slow
    // root server then holds each of them for a while.
    static bool lookup_under_way()
    {
        // Both halves are needed: the first proves that this trace has opened a connection, the
        // second that one is still unanswered. With a mark of 3, 4 connections and 3 finished give
        // true; 4 and 4 give false, as do 3 and 3.
        return iana->connections() > connections_before_trace &&
               iana->finished() < iana->connections();
    }

    // Trace far.bed.test and wait for its destination row.
    static void trace_far_host_until_destination()
    {
        // Taken before Enter is pressed, so that even the earliest lookup of the new trace counts
        // above the mark.
        connections_before_trace = iana->connections();
        press_enter_in_host_field("far.bed.test");
        ASSERT_TRUE(wait_until(tracing)) << "Enter did not start a trace";
        // Rows count from 0 and the number column from 1, so the destination, after the local
        // machine and four routers, is row 5 with the text "6".
        ASSERT_TRUE(wait_until([] { return cell(5, no_col) == "6"; }, 10000))
            << "no destination row; log:\n" << log_text();
    }

    static larkhopFrame* frame;
    static int connections_before_trace;
    static std::unique_ptr<http_test_server> http;
    static std::unique_ptr<whois_test_server> iana;
    static std::unique_ptr<whois_test_server> ripe;
};

larkhopFrame* workflow_window::frame = nullptr;
int workflow_window::connections_before_trace = 0;
std::unique_ptr<http_test_server> workflow_window::http;
std::unique_ptr<whois_test_server> workflow_window::iana;
std::unique_ptr<whois_test_server> workflow_window::ripe;

// Leaves its trace running on purpose: the map, reply column, details and interface tests read
// these rows, and the Escape test needs a trace to stop.
TEST_F(workflow_window, trace_fills_the_rows)
{
    ASSERT_EQ(frame->public_address, "203.0.113.7");
    trace_far_host_until_destination();
    EXPECT_EQ(frame->trace_button->GetLabel(), "Stop Trace");
    EXPECT_EQ(wxWindow::FindFocus(), frame->trace_button);
    EXPECT_EQ(frame->destination_field->GetValue(), "203.0.113.80");
    // The first trace built the engine: its lines come before the trace's.
    const int built = log_text().Find("\nLocal IP address : 10.0.0.1\n");
    // wxNOT_FOUND is -1, so the order check below would pass for a missing line if this one did
    // not rule that out first.
    EXPECT_NE(built, wxNOT_FOUND);
    EXPECT_LT(built, log_text().Find("\nStarting sniffer thread...\n"));
    // Behind a tunnel the Log page says so.
    const char* client_if = std::getenv("PATHFINCH_BED_CLIENT_IF");
    if (client_if != nullptr && std::string(client_if) == "tun0") {
        EXPECT_NE(log_text().Find("\nSelected device has no Ethernet header (link type RAW), "
                                  "probes go out as bare IP packets : tun0\n"),
                  wxNOT_FOUND);
    }
    // Host names arrive after the replies, so the table below can be compared only once rows 1 to
    // 5 have them. Row 0 is not waited for, as its text does not come from a lookup.
    ASSERT_TRUE(wait_until([] {
        for (long row = 1; row <= 5; ++row)
            if (cell(row, host_col).empty()) return false;
        return true;
    }, 15000)) << "host names did not arrive";

    // The expected owner is read from the same whois fixture the server sends, so the two cannot
    // drift apart. It must not be empty, or a row whose lookup never filled the column would still
    // match.
    const wxString owner = lookup_owner(wxString::FromUTF8(registry_fixture::ripe));
    ASSERT_FALSE(owner.empty());
    // A location in brackets is borrowed, and the address names its source: row 1 uses the public
    // address, row 3 the hop before it. Only row 4 is bold: row 2 is the first with an AS, row 3
    // has none, row 4 moves from AS64500 to AS64501, and row 5 stays there.
    const struct {
        const char* number;
        const char* address;
        const char* host;
        const char* location;
        bool looked_up;  // public: whois ran, so the owner shows
        const char* as;
        bool as_changed;  // the route enters another AS: a bold row
    } rows[] = {
        {"1", "10.0.0.1", "Local Machine", "AU/Sydney [ 203.0.113.7 ]", false, "", false},
        {"2", "10.0.0.2", "Private Network", "AU/Sydney [ 203.0.113.7 ]", false, "", false},
        {"3", "198.51.100.20", "r2.bed.test", "US/Denver", true, "AS64500 Bed Transit, Inc.",
         false},
        {"4", "10.0.2.2", "Private Network", "US/Denver [ 198.51.100.20 ]", false, "", false},
        // Known to the country only: takes the city of the hop before it.
        {"5", "198.51.100.40", "r4.bed.test", "US/Denver", true, "AS64501 Bed Access", true},
        {"6", "203.0.113.80", "far.bed.test", "DE/Berlin", true, "AS64501 Bed Access", false},
    };
    const std::regex time_format("[0-9]+\\.[0-9]{2} ms");
    for (long row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const hop_record& record = frame->hops[row];
        EXPECT_EQ(cell(row, no_col), rows[row].number);
        EXPECT_EQ(cell(row, ip_col), rows[row].address);
        EXPECT_EQ(cell(row, host_col), rows[row].host);
        EXPECT_EQ(cell(row, location_col), rows[row].location);
        EXPECT_EQ(cell(row, icmp_col), record.icmp_reply ? "Yes" : "");
        EXPECT_EQ(cell(row, tcp_col), row == 0 ? "" : "Yes");
        EXPECT_EQ(cell(row, isp_col), rows[row].looked_up ? owner : wxString());
        EXPECT_TRUE(std::regex_match(cell(row, time_col).ToStdString(), time_format))
            << cell(row, time_col);
        // Each answered row carries a pointer to its element of frame->hops, so those records must
        // not move in memory while the list shows them. A row without an answer carries 0, as
        // checked further down.
        EXPECT_EQ(frame->results_list->GetItemData(row), reinterpret_cast<wxUIntPtr>(&record));
        EXPECT_EQ(record.owner, cell(row, isp_col));
        EXPECT_EQ(record.whois_text.empty(), !rows[row].looked_up);
        EXPECT_EQ(cell(row, as_col), rows[row].as);
        const wxFont font = frame->results_list->GetItemFont(row);
        // A row without a font of its own can return an invalid one; it counts as not bold, and
        // its weight is not asked for.
        EXPECT_EQ(font.IsOk() && font.GetWeight() == wxFONTWEIGHT_BOLD, rows[row].as_changed);
    }
    EXPECT_NE(log_text().Find(", as_number : '64501', as_name : 'Bed Access'});"), wxNOT_FOUND);
    EXPECT_EQ(cell(0, time_col), "0.00 ms");
    EXPECT_TRUE(frame->hops[0].host_name.empty()) << "Local Machine is a text of the list only";
    EXPECT_EQ(frame->results_list->GetItemBackgroundColour(0), local_background);
    EXPECT_EQ(frame->results_list->GetItemBackgroundColour(5), destination_background);
    EXPECT_EQ(frame->results_list->GetItemTextColour(5), white);
    EXPECT_EQ(frame->hops[1].location_address, "203.0.113.7");
    EXPECT_EQ(frame->hops[3].location_address, "198.51.100.20");
    EXPECT_NE(log_text().Find("198.51.100.40 takes the location of : 10.0.2.2"), wxNOT_FOUND);

    for (long row = 6; row < hop_capacity; ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < column_count; ++column) EXPECT_EQ(cell(row, column), "");
        EXPECT_EQ(frame->results_list->GetItemBackgroundColour(row), fresh_background);
        EXPECT_EQ(frame->results_list->GetItemData(row), 0u);
    }

    // A picture of the Trace page for the record.
    wxNotebook* notebook = wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    ASSERT_NE(notebook, nullptr);
    notebook->SetSelection(0);
    frame->Raise();
    process_events(300);
    const wxRect area = frame->GetScreenRect();
    wxBitmap picture(area.width, area.height);
    {
        // The inner block ends the memory DC before the picture is saved, because a bitmap should
        // not be used elsewhere while it is selected into a wxMemoryDC.
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    const std::string artifacts = env("PATHFINCH_ARTIFACTS");
    if (!artifacts.empty()) {
        EXPECT_TRUE(picture.SaveFile(artifacts + "/trace-page.png", wxBITMAP_TYPE_PNG));
    }
}

// Every hop of the trace has a location (private hops borrow one), so the
// map holds one mark per node, however often a hop answered.
TEST_F(workflow_window, map_shows_one_mark_per_located_node)
{
    // Polled, because the page is updated separately from the list and may still be behind when
    // the rows are complete.
    ASSERT_TRUE(wait_until([] { return ask_page(frame->map_view, page_mark_numbers) == "1,2,3,4,5,6"; },
                           10000))
        << ask_page(frame->map_view, page_mark_numbers);
    EXPECT_EQ(ask_page(frame->map_view, page_unlocated_count), "0");
    EXPECT_NE(ask_page(frame->map_view, page_mark_titles).Find("203.0.113.80 (Berlin, DE)"), wxNOT_FOUND);

    wxNotebook* notebook = wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    ASSERT_NE(notebook, nullptr);
    notebook->SetSelection(1);
    frame->Raise();
    process_events(1500);
    const std::string artifacts = env("PATHFINCH_ARTIFACTS");
    if (!artifacts.empty()) {
        EXPECT_TRUE(save_window_picture(frame, artifacts + "/map-trace.png"));
    }
    // Back to the Trace page, because the details test double-clicks a row at its place on the
    // screen and needs the list in view.
    notebook->SetSelection(0);
}

// Routers quote both probe kinds in their time-exceeded messages and the
// destination answers the echo probes too, so both reply columns fill.
TEST_F(workflow_window, both_reply_columns_fill)
{
    // Read without a wait, as the trace has been running since the first test. Row 0 is left out:
    // the local machine gets no probe, and its TCP cell stays empty.
    for (long row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, icmp_col), "Yes");
        EXPECT_EQ(cell(row, tcp_col), "Yes");
    }
}

TEST_F(workflow_window, details_and_whois_windows_show_the_row_records)
{
    // Double-click on the row of hop 2.
    const wxString details = text_of_info_box([] {
        wxRect row;
        ASSERT_TRUE(frame->results_list->GetItemRect(2, row));
        wxUIActionSimulator input;
        // Aims 60 pixels into the row and at half its height, converted from list to screen
        // coordinates, since the simulator moves the real pointer.
        input.MouseMove(frame->results_list->ClientToScreen(row.GetPosition() + wxPoint(60, row.height / 2)));
        input.MouseDblClick();
        // The condition is never true, so this is a plain wait of 1500 ms that keeps events
        // running, giving the double-click time to open its box before the callable ends.
        wait_until([] { return false; }, 1500);
    });
    EXPECT_EQ(details, location_info_text(frame->hops[2]));
    // Router 2 sends with 64: its answer came back over 2 hops.
    EXPECT_TRUE(details.StartsWith("IP Address : 198.51.100.20\nTTL : 2\nReceived TTL : 63\n"
                                   "Return Hops : 2\nHostname : r2.bed.test\n"))
        << details;
    // The database was given 39.7392; six printed decimals show the rounding on the way through
    // it, so the expected last digit is 1 and not 0.
    EXPECT_NE(details.Find("Latitude : 39.739201\n"), wxNOT_FOUND) << details;
    EXPECT_NE(details.Find("\nAS : AS64500 Bed Transit, Inc.\n"), wxNOT_FOUND) << details;

    // The node menu: "More Information" first, "Whois" second.
    auto menu_choice = [](long row, int downs) {
        // The popup menu holds up ProcessEvent until it closes, so the keys must be arranged
        // beforehand: the timer fires after 400 ms inside the menu's own event loop. One Down
        // selects the first entry, two the second, and Return chooses it.
        return text_of_info_box([row, downs] {
            wxTimer keys;
            keys.Bind(wxEVT_TIMER, [downs](wxTimerEvent&) {
                wxUIActionSimulator input;
                for (int i = 0; i < downs; ++i) input.Char(WXK_DOWN);
                input.Char(WXK_RETURN);
            });
            keys.StartOnce(400);
            wxListEvent click(wxEVT_COMMAND_LIST_ITEM_RIGHT_CLICK, frame->results_list->GetId());
            click.SetEventObject(frame->results_list);
            click.m_itemIndex = row;
            click.m_item.SetData(frame->results_list->GetItemData(row));
            frame->results_list->GetEventHandler()->ProcessEvent(click);
        });
    };
    EXPECT_EQ(menu_choice(4, 1), location_info_text(frame->hops[4]));
    const wxString whois = menu_choice(4, 2);
    EXPECT_EQ(whois, whois_window_text(frame->hops[4]));
    EXPECT_TRUE(whois.StartsWith("Whois Data for 198.51.100.40\n")) << whois;
    EXPECT_NE(whois.Find("EXAMPLE-LAN-NET"), wxNOT_FOUND) << whois;
    // No whois lookup ran for the local machine, so the window shows its heading line and nothing
    // more.
    EXPECT_EQ(menu_choice(0, 2), "Whois Data for 10.0.0.1\n");

    // A row without an answer opens nothing.
    EXPECT_EQ(text_of_info_box([] {
        wxListEvent activate(wxEVT_COMMAND_LIST_ITEM_ACTIVATED, frame->results_list->GetId());
        activate.SetEventObject(frame->results_list);
        // Row 12 lies beyond the six answered rows, so its item data is 0 and there is no record
        // to show.
        activate.m_itemIndex = 12;
        frame->results_list->GetEventHandler()->ProcessEvent(activate);
        wait_until([] { return false; }, 300);
    }), "");
}

// Splits at any run of white space. An empty string gives an empty list, which is how the next
// test recognises a bed without named interfaces.
std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Routers that name the interface a probe came in on (workflow_bed.sh
// --icmp-extensions): the Interface column after all others shows it, and
// node details give its ifIndex and MTU; the rows are otherwise as ever.
TEST_F(workflow_window, interface_column_names_each_router)
{
    const std::vector<std::string> names = words_of(env("PATHFINCH_BED_INTERFACES"));
    if (names.empty()) GTEST_SKIP() << "the bed's routers name no interfaces";
    const std::vector<std::string> indexes = words_of(env("PATHFINCH_BED_IFINDEXES"));
    const std::vector<std::string> mtus = words_of(env("PATHFINCH_BED_MTUS"));
    // The three lists run in parallel, one entry per router in path order: entry 0 belongs to row
    // 1 and entry 3 to row 4, hence the hop - 1 below. The sizes are asserted first because the
    // loop indexes without a check.
    ASSERT_EQ(names.size(), 4u);
    ASSERT_EQ(indexes.size(), 4u);
    ASSERT_EQ(mtus.size(), 4u);
    constexpr int interface_col = 16;
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(frame->results_list->GetColumn(interface_col, heading));
    EXPECT_EQ(heading.GetText(), "Interface");
    ASSERT_EQ(cell(5, no_col), "6") << "the trace of trace_fills_the_rows runs first";
    EXPECT_EQ(cell(0, interface_col), "");
    EXPECT_EQ(cell(5, interface_col), "") << "the destination answers for itself";
    for (long hop = 1; hop <= 4; ++hop) {
        SCOPED_TRACE(hop);
        EXPECT_EQ(cell(hop, interface_col), names[hop - 1]);
        const wxString details = location_info_text(frame->hops[hop]);
        EXPECT_NE(details.Find("\nInterface : " + names[hop - 1] + " , ifIndex " +
                               indexes[hop - 1] + " , "),
                  wxNOT_FOUND)
            << details;
        EXPECT_NE(details.Find(" , MTU " + mtus[hop - 1] + "\n"), wxNOT_FOUND) << details;
    }
}

// Needs the trace the first test left running. The rows must survive the stop, as the export test
// compares the same records.
TEST_F(workflow_window, escape_on_the_window_stops_the_trace)
{
    ASSERT_TRUE(tracing());
    release_escape_on_window();
    EXPECT_FALSE(tracing());
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    EXPECT_EQ(wxWindow::FindFocus(), frame->host_entry);
    process_events(200);
    EXPECT_TRUE(log_text().EndsWith("\nShutting Down ...\n\nDone\n")) << log_text();

    // Escape while idle changes nothing.
    const wxString before = log_text();
    release_escape_on_window();
    process_events(100);
    EXPECT_FALSE(tracing());
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    // Rows stay as the trace left them.
    EXPECT_EQ(cell(5, ip_col), "203.0.113.80");
}

TEST_F(workflow_window, export_writes_the_records_as_csv)
{
    // Owners come from whois and may arrive after the trace has stopped, so the records are
    // compared only once the lookups have ended and their results have been applied.
    ASSERT_TRUE(wait_until(lookups_settled, 15000));
    process_events(200);
    const wxString owner = csv_field(frame->hops[2].owner);
    auto time = [](int row) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", frame->hops[row].rtt_ms);
        return std::string(text);
    };
    // The file numbers hops from 0, while the list starts at 1. The local machine's name is empty,
    // since "Local Machine" is not in the record. Each unanswered row still gets a line, with
    // number 0 and time 0.00, and an empty line ends the file.
    std::string expected = "0,10.0.0.1,,AU,Sydney,,0.00\r\n";
    expected += "1,10.0.0.2,Private Network,AU,Sydney,," + time(1) + "\r\n";
    expected += "2,198.51.100.20,r2.bed.test,US,Denver," + owner.ToStdString() + "," + time(2) + "\r\n";
    expected += "3,10.0.2.2,Private Network,US,Denver,," + time(3) + "\r\n";
    expected += "4,198.51.100.40,r4.bed.test,US,Denver," + owner.ToStdString() + "," + time(4) + "\r\n";
    expected += "5,203.0.113.80,far.bed.test,DE,Berlin," + owner.ToStdString() + "," + time(5) + "\r\n";
    for (int row = 6; row < hop_capacity; ++row) expected += "0,,,,,,0.00\r\n";
    expected += "\r\n";
    // The expected times are formatted with the same kind of call, so a locale with a decimal
    // comma could go unnoticed in the comparison, although it would split the field; this pattern
    // catches it.
    EXPECT_TRUE(std::regex_match(time(2), std::regex("[0-9]+\\.[0-9]{2}"))) << time(2);

    const wxString path = wxFileName::CreateTempFileName("pathfinch-export");
    {
        // An older, longer file is replaced, not appended to.
        std::ofstream old(path.ToStdString(), std::ios::binary);
        old << std::string(8192, 'x');
    }
    EXPECT_TRUE(frame->export_to(path));
    EXPECT_EQ(file_bytes(path), expected);
    wxRemoveFile(path);

    EXPECT_FALSE(frame->export_to("/nonexistent-directory/results.csv"));
    EXPECT_NE(log_text().Find("Unable to export the results to : /nonexistent-directory/results.csv"),
              wxNOT_FOUND);
}

TEST_F(workflow_window, empty_host_field_asks_for_a_host_and_stays_idle)
{
    ASSERT_FALSE(tracing());
    frame->host_entry->SetValue("   ");
    // The engine's message box is GTK's own dialog: Return presses its OK.
    wxTimer keys;
    // The dialog is modal, so the click below does not return until it is closed, and the key has
    // to come from a timer that fires in the dialog's loop. The timer repeats, so a Return sent
    // before the dialog has the focus is followed by another.
    keys.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_RETURN); });
    keys.Start(500);
    const int log_mark = log_text().length();
    click_trace_button();
    // Stopped before more events are processed: the focus is back in the host field, where a
    // further Return would ask for a trace again.
    keys.Stop();
    process_events(200);

    EXPECT_FALSE(tracing());
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    EXPECT_EQ(wxWindow::FindFocus(), frame->host_entry);
    EXPECT_NE(log_text().Mid(log_mark).Find("\nPlease specify a hostname\n"), wxNOT_FOUND);
    // The attempt clears the rows of the earlier trace even though no new one starts, and trace 0
    // marks a record that belongs to no trace.
    ASSERT_EQ(frame->results_list->GetItemCount(), hop_capacity);
    for (long row = 0; row < hop_capacity; ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < column_count; ++column) EXPECT_EQ(cell(row, column), "");
        EXPECT_EQ(frame->results_list->GetItemBackgroundColour(row), fresh_background);
        EXPECT_EQ(frame->hops[row].trace, 0u) << "rows claimed by a trace that never ran";
    }
}

// A port that is no TCP port: a message box and one Log line, and no trace;
// Enter in the port field starts a trace to a good one.
TEST_F(workflow_window, port_field_refuses_bad_ports_and_enter_there_traces)
{
    ASSERT_FALSE(tracing());
    EXPECT_EQ(frame->port_entry->GetValue(), "80");
    EXPECT_EQ(frame->port_entry->GetScreenPosition().y, frame->host_entry->GetScreenPosition().y);
    frame->host_entry->SetValue("far.bed.test");
    // 0 and 65536 lie just outside the range of 1 to 65535; the others are a negative number,
    // nothing, a word, and a number with a letter after it, which must not be read as 443.
    for (const char* bad : {"0", "65536", "-1", "", "http", "443x"}) {
        SCOPED_TRACE(bad);
        frame->port_entry->SetValue(bad);
        // The message box is GTK's own dialog: Return presses its OK.
        wxTimer keys;
        keys.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_RETURN); });
        keys.Start(500);
        const int log_mark = log_text().length();
        click_trace_button();
        keys.Stop();
        process_events(200);
        EXPECT_FALSE(tracing());
        // Compared as a whole, so the refusal must add exactly this one message and no line of a
        // trace being started or stopped.
        EXPECT_EQ(log_text().Mid(log_mark),
                  wxString("\nCannot trace to port \"") + bad +
                      "\" : a TCP port is a whole number from 1 to 65535\n");
        EXPECT_EQ(wxWindow::FindFocus(), frame->port_entry);
    }

    frame->port_entry->SetValue("443");
    const int log_mark = log_text().length();
    wxUIActionSimulator input;
    frame->Raise();
    frame->port_entry->SetFocus();
    input.MouseMove(frame->port_entry->GetScreenRect().GetPosition() + wxPoint(10, 10));
    input.MouseClick();
    process_events(100);
    input.Char(WXK_RETURN);
    ASSERT_TRUE(wait_until(tracing)) << "Enter in the port field did not start a trace";
    EXPECT_FALSE(frame->port_entry->IsEnabled());
    // The log line names the port only when it is not the default: with 80 the first test finds
    // plain "Starting sniffer thread...".
    EXPECT_NE(log_text().Mid(log_mark).Find("\nStarting sniffer thread for TCP port 443...\n"),
              wxNOT_FOUND)
        << log_text().Mid(log_mark);
    release_escape_on_window();
    EXPECT_TRUE(frame->port_entry->IsEnabled());
    // Put back because the next test looks for the start line without a port, which a trace to 443
    // would not write.
    frame->port_entry->SetValue("80");
}

TEST_F(workflow_window, second_trace_never_shows_lookups_of_the_first)
{
    trace_far_host_until_destination();
    // Without a lookup in progress at the moment of the stop, the test would pass without trying
    // the case it is for.
    ASSERT_TRUE(wait_until(lookup_under_way)) << "no lookup of the first trace is running";
    release_escape_on_window();
    ASSERT_FALSE(tracing());
    const int log_mark = log_text().length();

    // The second trace ends at the first router's far side: only row 1
    // answers, so any host name or owner in rows 2 to 5 would be stale.
    frame->host_entry->SetValue("10.0.1.1");
    click_trace_button();
    ASSERT_TRUE(tracing());
    EXPECT_TRUE(log_text().Mid(log_mark).StartsWith("\nStopping any previous traces\n"))
        << log_text().Mid(log_mark);
    ASSERT_TRUE(wait_until([] { return cell(1, host_col) == "Private Network"; }, 10000))
        << log_text();
    // Waits out the first trace's lookups as well, then lets events run, so that a late result has
    // had its chance to land in a row before the rows are checked.
    ASSERT_TRUE(wait_until(lookups_settled, 15000));
    process_events(300);
    // The engine's own lines of the stop and the start follow.
    const wxString second_log = log_text().Mid(log_mark);
    const int shutting = second_log.Find("\nShutting Down ...\n");
    const int starting = second_log.Find("\nStarting sniffer thread...\n");
    // As wxNOT_FOUND is -1, a missing shutdown line would count as earlier than the start line if
    // this were not checked first.
    EXPECT_NE(shutting, wxNOT_FOUND);
    EXPECT_LT(shutting, starting) << second_log;

    EXPECT_EQ(cell(1, ip_col), "10.0.1.1");
    EXPECT_EQ(frame->results_list->GetItemBackgroundColour(1), destination_background);
    for (long row = 2; row < hop_capacity; ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < column_count; ++column) EXPECT_EQ(cell(row, column), "");
        EXPECT_TRUE(frame->hops[row].host_name.empty());
        EXPECT_TRUE(frame->hops[row].owner.empty());
        EXPECT_TRUE(frame->hops[row].whois_text.empty());
    }
    release_escape_on_window();
}

// The UDP port field: a port that is none starts nothing; one that is
// fills the "UDP Reply" column after all others with each hop's answer (the
// bed's destination has no UDP listener: port unreachable) and says so in
// the findings, and the rows are otherwise as ever.
TEST_F(workflow_window, udp_field_fills_the_udp_reply_column)
{
    ASSERT_FALSE(tracing());
    // Outside the shared column enum, so the loops that compare whole rows do not look at this
    // column.
    constexpr int udp_col = 17;
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(frame->results_list->GetColumn(udp_col, heading));
    EXPECT_EQ(heading.GetText(), "UDP Reply");
    frame->host_entry->SetValue("far.bed.test");
    frame->udp_entry->SetValue("0");
    int log_mark = log_text().length();
    // No timer presses Return here, unlike for a bad TCP port: this refusal is a log line and a
    // move of the focus, with no box that would hold up the click.
    click_trace_button();
    process_events(100);
    EXPECT_FALSE(tracing());
    EXPECT_TRUE(log_text().Mid(log_mark).StartsWith(
        "\nCannot trace to UDP port \"0\" : the port is a whole number from 1 to 65535, or "
        "none\n"))
        << log_text().Mid(log_mark);
    EXPECT_EQ(wxWindow::FindFocus(), frame->udp_entry);

    frame->udp_entry->SetValue("443");
    log_mark = log_text().length();
    click_trace_button();
    ASSERT_TRUE(wait_until(tracing));
    // Waits for the destination's UDP cell only; the routers' cells are then read at once.
    ASSERT_TRUE(wait_until([] { return !cell(5, udp_col).empty(); }, 10000))
        << log_text().Mid(log_mark);
    for (long hop = 1; hop <= 4; ++hop) EXPECT_EQ(cell(hop, udp_col), "Yes") << hop;
    // Code 3 of ICMP's destination unreachable message means port unreachable, the answer of a
    // host with no listener on that UDP port.
    EXPECT_EQ(cell(5, udp_col), wxString(unreachable_mark(3)));
    EXPECT_EQ(cell(0, udp_col), "");
    EXPECT_NE(log_text().Mid(log_mark).Find("\nUDP Reply TTL : 1 , IP : 10.0.0.2 , Time : "),
              wxNOT_FOUND);
    ASSERT_TRUE(wait_until([] {
        for (unsigned i = 0; i < frame->findings_list->GetCount(); ++i)
            if (frame->findings_list->GetString(i).Contains(
                    "answers UDP port 443 with port unreachable"))
                return true;
        return false;
    }));
    release_escape_on_window();
    // An empty field means no UDP probes, so the next trace runs as it did before this test.
    frame->udp_entry->SetValue("");
}

TEST_F(workflow_window, window_closes_while_lookups_run)
{
    trace_far_host_until_destination();
    ASSERT_TRUE(wait_until(lookup_under_way)) << "no lookup is running";
    // Kept only to compare addresses. The window is destroyed some time after Close returns, so
    // the test waits until it has left wxTopLevelWindows and never follows this pointer.
    const wxWindow* closing = frame;
    frame->Close();
    // Cleared at once, so that the suite's teardown does not get a pointer to a destroyed window.
    frame = nullptr;
    ASSERT_TRUE(wait_until([closing] {
        for (wxWindow* window : wxTopLevelWindows)
            if (window == closing) return false;
        return true;
    }));
    // The lookups finish after the window is gone and post nothing to it.
    EXPECT_TRUE(wait_until(lookups_settled, 15000));
    // Keeps the event loop going after the last lookup, so that anything still posted to the
    // destroyed window would be delivered, and fail, within this test.
    process_events(500);
}

}  // namespace
