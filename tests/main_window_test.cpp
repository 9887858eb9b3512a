// The main window as the program starts it, in a real GTK window. Runs in a
// network namespace of its own (tests/netns.sh): with PATHFINCH_TEST_HTTP_ADDR
// set, the namespace's hosts file sends the public-address service there and
// this test answers on it; without it, the namespace has no route at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <webkit2/webkit2.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>
#include <wx/webview.h>

#include "about_box.h"
#include "app.h"
#include "gui_test.h"
#include "window_fixture.h"
#include "http_test_server.h"
#include "main_frame.h"
#include "program_dir.h"

namespace {

// What the test's public-address service answers, surrounding white space
// included: the window keeps it trimmed.
const char* const served_address = "203.0.113.7";
const char* const served_body = "203.0.113.7\r\n";

// An unset variable reads as "", the same as one set to nothing, so callers need no null check;
// SetUpTestSuite starts no server in either case.
const char* env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One window serves the whole suite, because the program's start-up runs once in SetUpTestSuite.
// The tests build on each other's order: the early ones check the state start-up left, those that
// change the page, the focus or the handlers put them back, and alt_f4_quits destroys the window
// and so has to stay last.
class main_window : public testing::Test {
protected:
    // The server has to listen before OnInit runs, since start-up itself fetches the public
    // address; the log test later expects that one request and its answer in the first log entry.
    static void SetUpTestSuite()
    {
        wxString served_at = env("PATHFINCH_TEST_HTTP_ADDR");
        // Port 80 is fixed: a hosts file can redirect a name to another address but not to another
        // port.
        if (!served_at.empty())
            server = std::make_unique<http_test_server>(served_at.ToStdString(), 80,
                                                        http_test_server::ok(served_body));
        // The program's own start-up.
        ASSERT_TRUE(wxTheApp->OnInit());
        // The cast gives null if the top window is of another class, and the assertion then stops
        // the set-up before anything uses the pointer.
        frame = dynamic_cast<larkhopFrame*>(wxTheApp->GetTopWindow());
        ASSERT_NE(frame, nullptr);
        // Lets the events that start-up left waiting be handled, so that the first tests see a
        // window already shown, laid out and focused.
        process_events(300);
    }

    // frame is null here once alt_f4_quits has seen the window go. The window is closed before the
    // server it was pointed at goes away.
    static void TearDownTestSuite()
    {
        close_main_window(frame);
        server.reset();
    }

    static bool serving() { return server != nullptr; }
    // Finds the notebook by its window name on each call. The result is null if there is no such
    // window or it is of another class; status_bar_and_pages asserts that it isn't, the other
    // tests use it unchecked.
    static wxNotebook* notebook()
    {
        return wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    }

    // Not an owning pointer: the toolkit deletes the window, so this must be set to null once that
    // has happened.
    static larkhopFrame* frame;
    static std::unique_ptr<http_test_server> server;
};

larkhopFrame* main_window::frame = nullptr;
std::unique_ptr<http_test_server> main_window::server;

TEST_F(main_window, starts_as_the_program_does)
{
    EXPECT_EQ(wxTheApp->GetAppName(), "PathFinch");
    EXPECT_EQ(frame->GetTitle(), "PathFinch");
    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    // The mask leaves out style bits beyond the default set, so extra ones don't fail the check,
    // but a missing default one does.
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE, long(wxDEFAULT_FRAME_STYLE));
    EXPECT_EQ(frame->engine, nullptr);
}

TEST_F(main_window, status_bar_and_pages)
{
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetFieldsCount(), 2);
    EXPECT_EQ(status->GetName(), "status_line");
    EXPECT_EQ(status->GetStatusText(0), "Tcp Traceroute version 1.0");
    EXPECT_EQ(status->GetStatusText(1), "");

    wxNotebook* pages = notebook();
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->GetPageCount(), 6u);
    EXPECT_EQ(pages->GetPageText(0), "Trace");
    EXPECT_EQ(pages->GetPageText(1), "Visual Plot");
    EXPECT_EQ(pages->GetPageText(2), "Log");
    EXPECT_EQ(pages->GetPageText(3), "Latency");
    EXPECT_EQ(pages->GetPageText(4), "Paths");
    EXPECT_EQ(pages->GetPageText(5), "Statistics");
    // The first page is in front at the start; tests that turn to another page come back to this
    // one.
    EXPECT_EQ(pages->GetSelection(), 0);
    EXPECT_EQ(frame->GetSizer(), nullptr);
}

TEST_F(main_window, trace_page_controls)
{
    EXPECT_EQ(wxWindow::FindFocus(), frame->host_entry);
    EXPECT_TRUE(frame->host_entry->IsEnabled());
    // Without this style a text control sends no Enter event, and pressing Enter in the field
    // would never reach on_trace.
    EXPECT_TRUE(frame->host_entry->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_EQ(frame->host_entry->GetValue(), "");
    EXPECT_EQ(frame->host_entry->GetToolTipText(), "Enter the domain/host name or an IPv4 address");

    EXPECT_FALSE(frame->destination_field->IsEnabled());
    EXPECT_EQ(frame->destination_field->GetValue(), "");
    EXPECT_EQ(frame->destination_field->GetSize().GetWidth(), 150);

    EXPECT_EQ(frame->trace_button->GetId(), 20);
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    EXPECT_EQ(frame->export_button->GetLabel(), "Export");
    // The casts give the braced list a single element type; with mixed pointer types the loop
    // would not compile.
    for (wxWindow* w :
         {static_cast<wxWindow*>(frame->host_entry),
          static_cast<wxWindow*>(frame->destination_field),
          static_cast<wxWindow*>(frame->trace_button), static_cast<wxWindow*>(frame->results_list),
          static_cast<wxWindow*>(frame->export_button)})
        EXPECT_EQ(w->GetParent(), notebook()->GetPage(0));
    // The host field and the button share a row, the field taking the room.
    EXPECT_EQ(frame->host_entry->GetScreenPosition().y,
              frame->destination_field->GetScreenPosition().y);
    // 150 is the destination field's width checked above, so the host field has to be wider than
    // its neighbour.
    EXPECT_GT(frame->host_entry->GetSize().GetWidth(), 150);
    // The port field sits between the host field and the destination field.
    EXPECT_EQ(frame->port_entry->GetValue(), "80");
    EXPECT_TRUE(frame->port_entry->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_EQ(frame->port_entry->GetScreenPosition().y, frame->host_entry->GetScreenPosition().y);
    EXPECT_LT(frame->host_entry->GetScreenPosition().x, frame->port_entry->GetScreenPosition().x);
    EXPECT_LT(frame->port_entry->GetScreenPosition().x,
              frame->destination_field->GetScreenPosition().x);
    // The UDP port field beside it, empty: no UDP probes unless asked.
    EXPECT_EQ(frame->udp_entry->GetValue(), "");
    // An empty field means port 0, which stands for no UDP probes; an empty optional means that
    // the text is not a usable port.
    EXPECT_EQ(frame->chosen_udp_port(), std::optional<uint16_t>(0));
    EXPECT_TRUE(frame->udp_entry->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_EQ(frame->udp_entry->GetScreenPosition().y, frame->port_entry->GetScreenPosition().y);
    EXPECT_LT(frame->port_entry->GetScreenPosition().x, frame->udp_entry->GetScreenPosition().x);
    EXPECT_LT(frame->udp_entry->GetScreenPosition().x,
              frame->destination_field->GetScreenPosition().x);
    // Blanks around a number are ignored, so " 53 " gives 53. A typed "0" is refused like "quic",
    // although an empty field yields 0: the off state can be reached only by leaving the field
    // blank.
    for (const auto& [text, port] : {std::pair<const char*, std::optional<uint16_t>>{"443", 443},
                                     {" 53 ", 53},
                                     {"0", std::nullopt},
                                     {"quic", std::nullopt}}) {
        frame->udp_entry->SetValue(text);
        EXPECT_EQ(frame->chosen_udp_port(), port) << text;
    }
    // The window is shared, so the field goes back to its empty starting state.
    frame->udp_entry->SetValue("");
    EXPECT_LT(frame->destination_field->GetScreenPosition().x,
              frame->trace_button->GetScreenPosition().x);

    // At 800 x 600 the findings sit between the results and the Export
    // button, and the results keep most of the page.
    wxListBox* findings = frame->findings_list;
    EXPECT_EQ(findings->GetParent(), notebook()->GetPage(0));
    EXPECT_EQ(findings->GetName(), "findings");
    EXPECT_EQ(findings->GetCount(), 0u);
    // Screen coordinates make the three rectangles comparable whatever windows the controls sit
    // in.
    const wxRect results = frame->results_list->GetScreenRect();
    const wxRect found = findings->GetScreenRect();
    const wxRect button = frame->export_button->GetScreenRect();
    // GetBottom is the last pixel row inside a rectangle, so a strictly greater top means that the
    // two don't overlap.
    EXPECT_GT(found.GetTop(), results.GetBottom());
    EXPECT_GT(button.GetTop(), found.GetBottom());
    // The same column; the results' simple border may sit a pixel apart.
    EXPECT_NEAR(found.GetLeft(), results.GetLeft(), 2);
    EXPECT_NEAR(found.GetRight(), results.GetRight(), 2);
    // Room for at least three lines of text. With the next check, findings 60 pixels high would
    // need results of more than 120.
    EXPECT_GE(found.GetHeight(), 3 * findings->GetCharHeight());
    EXPECT_GT(results.GetHeight(), 2 * found.GetHeight());
    EXPECT_LE(button.GetBottom(), notebook()->GetPage(0)->GetScreenRect().GetBottom());
}

TEST_F(main_window, results_list_columns)
{
    wxListCtrl* list = frame->results_list;
    EXPECT_TRUE(list->InReportView());
    EXPECT_TRUE(list->HasFlag(wxLC_EDIT_LABELS));
    EXPECT_TRUE(list->HasFlag(wxLC_HRULES));
    EXPECT_TRUE(list->HasFlag(wxLC_VRULES));
    EXPECT_EQ(list->GetItemCount(), 0);

    // The position in this table is the column's index in the list. A new column needs an entry
    // here at its place and a change of both counts of 18 below.
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"No.", 30},         {"IP", 150},        {"HostName", 300}, {"Location", 100},
                   {"ICMP Reply", 100}, {"TCP Reply", 100}, {"ISP", 100},      {"Time", 100},
                   {"AS", 250},         {"Loss %", 70},     {"Sent", 60},      {"Avg", 80},
                   {"Best", 80},        {"Worst", 80},      {"Jitter", 80},
                   {"Compared", 200},   {"Interface", 120}, {"UDP Reply", 100}};
    // Fatal, so that the loop never asks for a column the list doesn't have.
    ASSERT_EQ(list->GetColumnCount(), 18);
    for (int i = 0; i < 18; ++i) {
        wxListItem item;
        // GetColumn fills in only the fields named in the mask; without it the heading and the
        // alignment would not be read.
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(list->GetColumn(i, item));
        EXPECT_EQ(item.GetText(), columns[i].heading) << i;
        EXPECT_EQ(list->GetColumnWidth(i), columns[i].width) << i;
        EXPECT_EQ(item.GetAlign(), wxLIST_FORMAT_LEFT) << i;
    }
}

// The Statistics page holds a hop's "No.", its address and the figures of
// a repeating trace, every column in sight at the window's 800 x 600.
TEST_F(main_window, statistics_page_shows_every_column_at_the_window_size)
{
    wxListCtrl* list = frame->statistics_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), notebook()->GetPage(5));
    EXPECT_EQ(list->GetItemCount(), 0);
    const char* const headings[] = {"No.", "IP", "Loss %", "Sent", "Avg", "Best", "Worst", "Jitter"};
    ASSERT_EQ(list->GetColumnCount(), static_cast<int>(std::size(headings)));
    // The widths below are judged for this window size only, so a window of another size ends the
    // test here.
    ASSERT_EQ(frame->GetSize(), wxSize(800, 600));
    // The page is brought to the front and given time for its layout before sizes are read; a page
    // not yet shown may not have its final size.
    notebook()->SetSelection(5);
    process_events(200);
    int widths = 0;
    for (int i = 0; i < list->GetColumnCount(); ++i) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(i, item));
        EXPECT_EQ(item.GetText(), headings[i]) << i;
        widths += list->GetColumnWidth(i);
    }
    EXPECT_GE(list->GetColumnWidth(1), 150);
    // The client area leaves out borders and a vertical scroll bar, so a sum within it means that
    // no column has to be scrolled to.
    EXPECT_LE(widths, list->GetClientSize().GetWidth());
    EXPECT_LE(list->GetScreenRect().GetRight(), frame->GetScreenRect().GetRight());
    // Later tests work on the Trace page and need it in front.
    notebook()->SetSelection(0);
    process_events(50);
}

TEST_F(main_window, log_starts_with_public_address_and_program_place)
{
    wxString address = serving() ? served_address : "";
    EXPECT_EQ(frame->public_address, address);
    wxString path = program_path();
    wxString directory = wxFileName(path).GetPath();
    EXPECT_EQ(frame->log_text->GetValue(),
              "\nPublic IP is : " + address + "\n\n" + path + "\n\n" + directory + "\n");
    EXPECT_FALSE(directory.EndsWith("/"));
    if (serving()) {
        // One request in all: start-up asks once, and no test before this one causes another.
        ASSERT_EQ(server->requests().size(), 1u);
        // rfind with position 0 can match only at the very start, so this is a prefix test; it
        // accepts HTTP/1.0 as well as HTTP/1.1.
        EXPECT_EQ(server->requests()[0].rfind("GET / HTTP/1.", 0), 0u);
    }
}

TEST_F(main_window, engine_log_lines_are_framed)
{
    // Earlier entries stay in the log, so the expected text is built on what is there now.
    wxString before = frame->log_text->GetValue();
    // Calls go through the listener interface that the frame implements, not through the frame's
    // own type.
    session_listener& listener = *frame;
    listener.on_log_line("first line");
    listener.on_log_line("ends in its own break\n");
    // Each line gets one break before and one after it. A break that the line brings along is
    // kept, so the second line ends in two.
    EXPECT_EQ(frame->log_text->GetValue(),
              before + "\nfirst line\n" + "\nends in its own break\n\n");
}

TEST_F(main_window, menus_with_accelerators_and_help)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");

    // Each entry describes the last item of its menu; the loop below finds it by position, not by
    // id.
    const struct {
        int menu;
        int id;
        const char* label;
        const char* help;
        int flags;
        int key;
    } items[] = {
        {0, frame->quit_id, "&Quit\tAlt-F4", "Quit the application", wxACCEL_ALT, WXK_F4},
        {1, frame->about_id, "&About\tF1", "Show info about this application", wxACCEL_NORMAL,
         WXK_F1},
    };
    // Quit closes the File menu, after Export Statistics, the trace files'
    // items, Alerts, Find Path MTU and a separator.
    ASSERT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 8u);
    ASSERT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 1u);
    wxMenuItem* statistics = bar->GetMenu(0)->FindItemByPosition(0);
    EXPECT_EQ(statistics->GetId(), frame->export_statistics_id);
    // The label holds a character outside ASCII, so its bytes are converted explicitly as UTF-8
    // and don't depend on the locale.
    EXPECT_EQ(statistics->GetItemLabel(), wxString::FromUTF8("Export &Statistics\xE2\x80\xA6"));
    wxMenuItem* path_mtu = bar->GetMenu(0)->FindItemByPosition(5);
    EXPECT_EQ(path_mtu->GetId(), frame->find_path_mtu_id);
    EXPECT_EQ(path_mtu->GetItemLabel(), "Find Path MTU");
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(6)->IsSeparator());
    for (const auto& want : items) {
        wxMenu* menu = bar->GetMenu(want.menu);
        // With the counts asserted above, this is position 7 in the File menu and position 0 in
        // the Help menu.
        wxMenuItem* item = menu->FindItemByPosition(menu->GetMenuItemCount() - 1);
        EXPECT_EQ(item->GetId(), want.id);
        // GetItemLabel returns the raw label, with the "&" mnemonic and the accelerator after the
        // tab, so both are part of the comparison.
        EXPECT_EQ(item->GetItemLabel(), want.label);
        EXPECT_EQ(item->GetHelp(), want.help);
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
        // GetAccel returns a new object that the caller has to delete, or null if the label holds
        // no accelerator that can be parsed.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        ASSERT_NE(accel, nullptr) << want.label;
        EXPECT_EQ(accel->GetFlags(), want.flags) << want.label;
        EXPECT_EQ(accel->GetKeyCode(), want.key) << want.label;
    }
    // Both items send the same event type, so only their ids lead them to different handlers.
    EXPECT_NE(frame->quit_id, frame->about_id);
}

// Each connection is looked up by disconnecting exactly that (source, event,
// handler) triple, then made again.
TEST_F(main_window, every_event_reaches_its_handler)
{
    struct wire {
        const char* what;
        int id;
        wxEventType type;
        wxObjectEventFunction handler;
    };
    // Handlers for the child controls are connected on the frame too: command events travel up
    // from a control to its parents, and the id tells which control sent them.
    const wire table[] = {
        {"quit", frame->quit_id, wxEVT_COMMAND_MENU_SELECTED,
         wxCommandEventHandler(larkhopFrame::on_quit)},
        {"about", frame->about_id, wxEVT_COMMAND_MENU_SELECTED,
         wxCommandEventHandler(larkhopFrame::on_about)},
        {"enter", frame->host_entry->GetId(), wxEVT_COMMAND_TEXT_ENTER,
         wxCommandEventHandler(larkhopFrame::on_trace)},
        {"trace", frame->trace_button->GetId(), wxEVT_COMMAND_BUTTON_CLICKED,
         wxCommandEventHandler(larkhopFrame::on_trace)},
        {"key up", frame->GetId(), wxEVT_KEY_UP, wxKeyEventHandler(larkhopFrame::on_key_up)},
        {"activated", frame->results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_ACTIVATED,
         wxListEventHandler(larkhopFrame::on_item_activated)},
        {"right click", frame->results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_RIGHT_CLICK,
         wxListEventHandler(larkhopFrame::on_item_right_click)},
        {"export", frame->export_button->GetId(), wxEVT_COMMAND_BUTTON_CLICKED,
         wxCommandEventHandler(larkhopFrame::on_export)},
        {"export statistics", frame->export_statistics_id, wxEVT_COMMAND_MENU_SELECTED,
         wxCommandEventHandler(larkhopFrame::on_export_statistics)},
        {"find path mtu", frame->find_path_mtu_id, wxEVT_COMMAND_MENU_SELECTED,
         wxCommandEventHandler(larkhopFrame::on_find_path_mtu)},
        {"row chosen", frame->results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_SELECTED,
         wxListEventHandler(larkhopFrame::on_list_selection)},
    };
    for (const wire& w : table) {
        // Disconnect returns true only if it found and removed a matching entry. The check is not
        // fatal, so the next line is reached and the later tests find the handler in place.
        EXPECT_TRUE(frame->Disconnect(w.id, w.type, w.handler)) << w.what;
        frame->Connect(w.id, w.type, w.handler);
    }
}

// Real key presses and clicks, through the X server: Enter in the host field
// and a click on Trace both arrive as the events wired to on_trace.
TEST_F(main_window, enter_and_trace_button_reach_the_trace_handler)
{
    const wxObjectEventFunction on_trace = wxCommandEventHandler(larkhopFrame::on_trace);
    const int entry_id = frame->host_entry->GetId();
    const int button_id = frame->trace_button->GetId();
    // The real handler is taken off both sources for the length of this test, so that the
    // simulated input is counted and on_trace doesn't run.
    ASSERT_TRUE(frame->Disconnect(entry_id, wxEVT_COMMAND_TEXT_ENTER, on_trace));
    ASSERT_TRUE(frame->Disconnect(button_id, wxEVT_COMMAND_BUTTON_CLICKED, on_trace));
    int entered = 0, clicked = 0;
    // Named variables are needed because Unbind recognises a function object by its address; a
    // second lambda with the same text would not match.
    auto count_enter = [&](wxCommandEvent&) { ++entered; };
    auto count_click = [&](wxCommandEvent&) { ++clicked; };
    frame->Bind(wxEVT_COMMAND_TEXT_ENTER, count_enter, entry_id);
    frame->Bind(wxEVT_COMMAND_BUTTON_CLICKED, count_click, button_id);

    wxUIActionSimulator input;
    frame->Raise();
    frame->host_entry->SetFocus();
    // Ten pixels in from the corner lands inside the field, clear of its border.
    input.MouseMove(frame->host_entry->GetScreenRect().GetPosition() + wxPoint(10, 10));
    input.MouseClick();
    // The click has to be handled before the key is sent, or Enter could arrive while the field
    // lacks the focus.
    process_events(100);
    input.Char(WXK_RETURN);
    EXPECT_TRUE(wait_until([&] { return entered == 1; })) << "Enter in the host field";

    wxRect button = frame->trace_button->GetScreenRect();
    // Aims at the middle: for a button of 80 by 30 pixels, 40 to the right and 15 down from its
    // corner.
    input.MouseMove(button.GetPosition() + wxPoint(button.width / 2, button.height / 2));
    input.MouseClick();
    EXPECT_TRUE(wait_until([&] { return clicked == 1; })) << "click on Trace";

    // The counters are locals captured by reference, so their handlers must be off the frame
    // before the test returns. The program's own connections are then made again.
    frame->Unbind(wxEVT_COMMAND_TEXT_ENTER, count_enter, entry_id);
    frame->Unbind(wxEVT_COMMAND_BUTTON_CLICKED, count_click, button_id);
    frame->Connect(entry_id, wxEVT_COMMAND_TEXT_ENTER, on_trace);
    frame->Connect(button_id, wxEVT_COMMAND_BUTTON_CLICKED, on_trace);
    // The click moved the focus to the button; later tests expect the keyboard in the host field.
    frame->host_entry->SetFocus();
    process_events(50);
}

TEST_F(main_window, map_page_loads_beside_the_program)
{
    wxWebView* view = frame->map_view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetName(), "wxWebView");
    EXPECT_EQ(view->GetParent(), notebook()->GetPage(1));
    wxString expected = "file://" + program_directory() + "/google_map.html";
    // The page loads while events are handled, hence the long limit. Not being busy proves little
    // alone, as it also holds before loading begins, so the address has to match as well.
    EXPECT_TRUE(
        wait_until([&] { return !view->IsBusy() && view->GetCurrentURL() == expected; }, 15000))
        << view->GetCurrentURL();
    EXPECT_EQ(frame->log_text->GetParent(), notebook()->GetPage(2));
    EXPECT_TRUE(frame->log_text->IsMultiLine());
}

// Composited, the three pages cost the web process about 140 MiB more of
// GL textures where GL is done in software; nothing on them needs it.
TEST_F(main_window, web_pages_are_painted_without_compositing)
{
    for (wxWebView* view : {frame->map_view, frame->latency_view, frame->paths_view}) {
        ASSERT_NE(view, nullptr);
        // The backend comes as an untyped pointer; on GTK it is the WebKit widget. Its type is
        // checked at run time on the next line before any WebKit call uses it.
        auto* native = static_cast<GObject*>(view->GetNativeBackend());
        ASSERT_TRUE(native != nullptr && WEBKIT_IS_WEB_VIEW(native)) << view->GetName();
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(
                      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(native))),
                  WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
            << view->GetName();
    }
}

// The entries were written before the page was ever on the screen; opening
// it shows the first of them, not the last.
TEST_F(main_window, log_page_opens_at_its_first_entry)
{
    notebook()->SetSelection(2);
    process_events(300);
    long top = -1;
    // HitTest gives the text position under a point just inside the top left corner. The log
    // begins with a line break, so position 0 is the empty first line and 1 the start of the
    // second; a larger number means that the view has scrolled down.
    frame->log_text->HitTest(wxPoint(2, 2), &top);
    EXPECT_LE(top, 1) << "first visible position";

    // Entries that arrive while another page is in front, and still fit.
    notebook()->SetSelection(0);
    process_events(100);
    for (int i = 0; i < 3; ++i)
        frame->append_log(wxString::Format("entry %d", i));
    // This is the second opening: the new entries must not have moved the view to the end of the
    // text.
    notebook()->SetSelection(2);
    process_events(300);
    frame->log_text->HitTest(wxPoint(2, 2), &top);
    EXPECT_LE(top, 1) << "first visible position after more entries";

    notebook()->SetSelection(0);
    frame->host_entry->SetFocus();
    process_events(100);
}

// The menu accelerators, pressed for real. Alt-F4 comes last: it closes the
// window (a desktop's window manager would take that key first and close the
// window through its close box).
TEST_F(main_window, f1_opens_the_about_box)
{
    // The box is closed from a timer, since a modal box would keep the event loop to itself until
    // closed; timer events still arrive inside such a loop, so this works for either kind of box.
    bool seen = false;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Each tick goes through the open top-level windows and knows the box by its class, not by
        // its title. Ticks that come before it is shown do nothing.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* box = dynamic_cast<about_box*>(w); box && box->IsShown()) {
                seen = true;
                // true means that the box cannot refuse to close.
                box->Close(true);
            }
    });
    closer.Start(50);
    frame->host_entry->SetFocus();
    process_events(50);
    wxUIActionSimulator().Char(WXK_F1);
    EXPECT_TRUE(wait_until([&] { return seen; }));
    // The timer's handler refers to a local of this test, so it is stopped before the test ends;
    // the events handled next let the box finish closing.
    closer.Stop();
    process_events(50);
}

TEST_F(main_window, alt_f4_quits)
{
    frame->host_entry->SetFocus();
    process_events(50);
    // The toolkit deletes the window while events are handled: only a weak
    // reference may look at it afterwards.
    wxWeakRef<larkhopFrame> window(frame);
    wxUIActionSimulator().Char(WXK_F4, wxMOD_ALT);
    // Closing a top-level window first marks it and deletes it later, so either state counts as
    // having quit.
    EXPECT_TRUE(wait_until([&] { return !window || window->IsBeingDeleted(); }));
    // Asked again because the wait may have run out. If the window is still alive, frame keeps
    // pointing to it and TearDownTestSuite closes it.
    if (!window || window->IsBeingDeleted()) {
        // Gives a window that is only marked the time to be really deleted; the weak reference
        // then turns null by itself. frame, a plain pointer, doesn't, and is cleared by hand so
        // that the tear-down won't touch a deleted window.
        wait_until([&] { return !window; });
        frame = nullptr;
    }
}

}  // namespace
