#include "main_frame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "about_box.h"
#include "program_dir.h"
#include "public_address.h"
#include "terminal_text.h"
#include "web_view_family.h"

namespace {

constexpr int trace_button_id = 20;
// Pixels kept free on all four sides of a page's content.
constexpr int page_border = 20;

struct column {
    const char* heading;
    int width;
};

constexpr column result_columns[] = {
    {"No.", 30},         {"IP", ipv4_address_width},        {"HostName", 300}, {"Location", 100},
    {"ICMP Reply", 100}, {"TCP Reply", 100}, {"ISP", 100},      {"Time", 100},
    {"AS", 250},         {"Loss %", 70},     {"Sent", 60},      {"Avg", 80},
    {"Best", 80},        {"Worst", 80},      {"Jitter", 80},
    // A trace compared with the rows (File > Compare With...).
    {"Compared", 200},
    // The interface the probe came in on, when the router names it.
    {"Interface", 120},
    // The answer of the hop's UDP probe, when the trace sends them.
    {"UDP Reply", 100},
};

// wxTAB_TRAVERSAL lets the Tab key move between the controls on the page. The panel is only a
// child of notebook here; AddPage makes it a tab.
wxPanel* new_page(wxWindow* notebook)
{
    return new wxPanel(notebook, wxNewId(), wxDefaultPosition, wxDefaultSize,
                       wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
}

// A page whose only content fills it, inside the page border.
void fill_page(wxPanel* page, wxWindow* content)
{
    // In a horizontal box, proportion 1 takes up the width and wxEXPAND the height. The page then
    // owns the sizer.
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(content, 1, wxALL | wxEXPAND, page_border);
    page->SetSizer(box, true);
}

}  // namespace

larkhopFrame::larkhopFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600), wxDEFAULT_FRAME_STYLE,
              "frame")
{
    create_controls();

    // This runs inside the constructor, so the frame is not ready until the call returns.
    public_address = fetch_public_address();
    append_log("Public IP is : " + public_address);

    append_log(program_path());
    append_log(executable_directory());
    // Each append scrolls to its end; GTK carries that scroll out when the
    // hidden page first gets a (tiny) size and never undoes it, which would
    // leave the first entries above the view with no scroll bar to reach
    // them. Starting at the top replaces that pending scroll.
    log_text->ShowPosition(0);
}

larkhopFrame::~larkhopFrame()
{
    // The engine joins its threads as it goes; nothing it still holds is
    // reported to a window that is being destroyed.
    engine = nullptr;
    // Done in the body, while the child controls still exist: the base class deletes them only
    // afterwards.
    engine_owner.reset();
}

wxString larkhopFrame::executable_directory() const { return program_directory(); }

void larkhopFrame::create_controls()
{
    create_menus();

    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, 0, "status_line");
    SetStatusText(_("Tcp Traceroute version 1.0"), 0);

    // The pages' web views share one web process.
    const web_view_family family;
    // The frame has no sizer: its only child fills the client area. It
    // starts at that size, so that the pages get theirs as they are added.
    auto* notebook =
        new wxNotebook(this, wxID_ANY, wxDefaultPosition, GetClientSize(), 0, "notebook");
    notebook->AddPage(create_trace_page(notebook), "Trace");
    connect_handlers();
    notebook->AddPage(create_map_page(notebook), "Visual Plot");
    notebook->AddPage(create_log_page(notebook), "Log");
    notebook->AddPage(create_latency_page(notebook), "Latency");
    notebook->AddPage(create_paths_page(notebook), "Paths");
    notebook->AddPage(create_statistics_page(notebook), "Statistics");
    // The hidden pages are laid out at their size before the first show:
    // at the toolkit's default size the Log page's text, already holding
    // lines, would be given a scroll bar shorter than its arrows and slider.
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) notebook->GetPage(i)->Layout();

    host_entry->SetFocus();
    connect_map_events();
    connect_latency_events();
    connect_paths_events();
}

void larkhopFrame::create_menus()
{
    quit_id = wxNewId();
    about_id = wxNewId();
    export_statistics_id = wxNewId();
    save_trace_id = wxNewId();
    open_trace_id = wxNewId();
    compare_trace_id = wxNewId();
    alerts_id = wxNewId();
    find_path_mtu_id = wxNewId();

    auto* file_menu = new wxMenu();
    file_menu->Append(export_statistics_id, wxString::FromUTF8("Export &Statistics\xE2\x80\xA6"),
                      _("Save the statistics of a repeating trace as CSV"), wxITEM_NORMAL);
    file_menu->Append(save_trace_id, wxString::FromUTF8("Save &Trace\xE2\x80\xA6"),
                      _("Keep the trace of the rows in a trace file"), wxITEM_NORMAL);
    file_menu->Append(open_trace_id, wxString::FromUTF8("&Open Trace\xE2\x80\xA6"),
                      _("Show a saved trace, read-only until the next Trace"), wxITEM_NORMAL);
    file_menu->Append(compare_trace_id, wxString::FromUTF8("&Compare With\xE2\x80\xA6"),
                      _("Mark the hops where a saved trace met other routers"), wxITEM_NORMAL);
    file_menu->Append(alerts_id, wxString::FromUTF8("&Alerts\xE2\x80\xA6"),
                      _("Rules told while a trace repeats"), wxITEM_NORMAL);
    file_menu->Append(find_path_mtu_id, _("Find Path MTU"),
                      _("Trace the host, then find the largest packet its path carries"),
                      wxITEM_NORMAL);
    file_menu->AppendSeparator();
    file_menu->Append(quit_id, _("&Quit\tAlt-F4"), _("Quit the application"), wxITEM_NORMAL);
    auto* help_menu = new wxMenu();
    help_menu->Append(about_id, _("&About\tF1"), _("Show info about this application"),
                      wxITEM_NORMAL);

    auto* bar = new wxMenuBar();
    bar->Append(file_menu, _("&File"));
    bar->Append(help_menu, _("&Help"));
    SetMenuBar(bar);

    Connect(quit_id, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(larkhopFrame::on_quit));
    Connect(about_id, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(larkhopFrame::on_about));
    Connect(export_statistics_id, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_export_statistics));
    Connect(save_trace_id, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_save_trace));
    Connect(open_trace_id, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_open_trace));
    Connect(compare_trace_id, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_compare_trace));
    Connect(alerts_id, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(larkhopFrame::on_alerts));
    Connect(find_path_mtu_id, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(larkhopFrame::on_find_path_mtu));
}

wxWindow* larkhopFrame::create_trace_page(wxWindow* notebook)
{
    wxPanel* page = new_page(notebook);
    auto* grid = new wxFlexGridSizer(4, 2, 9, 25);

    grid->Add(new wxStaticText(page, wxID_ANY, _("Enter Hostname/IP"), wxDefaultPosition,
                               wxDefaultSize, 0, "staticText"),
              0, 0, 0);

    auto* entry_row = new wxBoxSizer(wxHORIZONTAL);
    host_entry = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    host_entry->SetToolTip(_("Enter the domain/host name or an IPv4 address"));
    entry_row->Add(host_entry, 1, wxRIGHT, 10);
    // Just wide enough for five digits, so that the host name keeps its room.
    port_entry = new wxTextCtrl(page, wxID_ANY, "80", wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER, wxDefaultValidator, "port");
    port_entry->SetInitialSize(port_entry->GetSizeFromTextSize(port_entry->GetTextExtent("65535")));
    port_entry->SetMaxLength(5);
    port_entry->SetToolTip(_("TCP port of the probes, 1 to 65535"));
    entry_row->Add(port_entry, 0, wxRIGHT, 10);
    udp_entry = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER, wxDefaultValidator, "udp_port");
    udp_entry->SetInitialSize(port_entry->GetSize());
    udp_entry->SetMaxLength(5);
    udp_entry->SetHint(_("UDP"));
    udp_entry->SetToolTip(_("UDP port of a probe at every TTL beside the TCP and echo probes, "
                            "1 to 65535; empty: no UDP probes"));
    entry_row->Add(udp_entry, 0, wxRIGHT, 10);
    destination_field = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxSize(ipv4_address_width, -1), 0, wxDefaultValidator, "text");
    destination_field->Disable();
    entry_row->Add(destination_field, 0, wxRIGHT, 10);
    trace_button = new wxButton(page, trace_button_id, _("Trace"), wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "button");
    // Last in a horizontal row, the button sits at its right end; the
    // toolkit rejects (asserts on) horizontal alignment flags in such a row.
    entry_row->Add(trace_button, 0, 0, 0);
    grid->Add(entry_row, 1, wxEXPAND, 0);

    grid->Add(new wxStaticText(page, wxID_ANY, _("Results"), wxDefaultPosition, wxDefaultSize, 0,
                               "staticText"),
              0, 0, 0);
    results_list =
        new wxListCtrl(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxLC_REPORT | wxLC_EDIT_LABELS | wxLC_HRULES | wxLC_VRULES | wxBORDER_SIMPLE,
                       wxDefaultValidator, "listCtrl");
    long index = 0;
    for (const column& c : result_columns)
        results_list->InsertColumn(index++, c.heading, wxLIST_FORMAT_LEFT, c.width);
    show_cell_tooltips(results_list, 1);
    grid->Add(results_list, 1, wxEXPAND, 0);

    grid->Add(new wxStaticText(page, wxID_ANY, _("Findings"), wxDefaultPosition, wxDefaultSize, 0,
                               "staticText"),
              0, 0, 0);
    grid->Add(create_findings_list(page), 1, wxEXPAND, 0);

    grid->Add(new wxBoxSizer(wxHORIZONTAL), 1, wxEXPAND, 0);
    auto* export_row = new wxBoxSizer(wxHORIZONTAL);
    export_button = new wxButton(page, wxID_ANY, _("Export"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    export_row->Add(export_button, 0, wxRIGHT, 10);
    // The settings of a repeating trace sit here, so that the row above
    // keeps its room for the host name beside the port.
    repeat_box = new wxCheckBox(page, wxID_ANY, _("Repeat"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "repeat");
    repeat_box->SetToolTip(_("Keep tracing, one round every interval, until Stop Trace"));
    export_row->Add(repeat_box, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 6);
    const wxString intervals[] = {"0.1 s", "0.2 s", "0.5 s", "1 s", "2 s",
                                  "5 s",   "10 s",  "30 s",  "60 s"};
    interval_field = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  WXSIZEOF(intervals), intervals, 0, wxDefaultValidator,
                                  "interval");
    interval_field->SetStringSelection("1 s");
    interval_field->SetToolTip(_("Time between the rounds of a repeating trace"));
    export_row->Add(interval_field, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    multipath_box = new wxCheckBox(page, wxID_ANY, _("Multipath"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "multipath");
    multipath_box->SetToolTip(_("Discover every branch of the equal-cost paths to the host "
                                "(IPv4); with Repeat, then watch every branch round by round"));
    export_row->Add(multipath_box, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    grid->Add(export_row, 1, wxEXPAND, 0);

    grid->AddGrowableRow(1, 1);
    grid->AddGrowableCol(1, 1);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(grid, 1, wxALL | wxEXPAND, page_border);
    page->SetSizer(box, true);
    return page;
}

// Every source of the trace page exists once this runs; the menu items were
// connected when they were made.
void larkhopFrame::connect_handlers()
{
    Connect(host_entry->GetId(), wxEVT_COMMAND_TEXT_ENTER,
            wxCommandEventHandler(larkhopFrame::on_trace));
    Connect(port_entry->GetId(), wxEVT_COMMAND_TEXT_ENTER,
            wxCommandEventHandler(larkhopFrame::on_trace));
    Connect(udp_entry->GetId(), wxEVT_COMMAND_TEXT_ENTER,
            wxCommandEventHandler(larkhopFrame::on_trace));
    Connect(trace_button->GetId(), wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(larkhopFrame::on_trace));
    Connect(GetId(), wxEVT_KEY_UP, wxKeyEventHandler(larkhopFrame::on_key_up));
    Connect(results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_ACTIVATED,
            wxListEventHandler(larkhopFrame::on_item_activated));
    Connect(results_list->GetId(), wxEVT_COMMAND_LIST_ITEM_RIGHT_CLICK,
            wxListEventHandler(larkhopFrame::on_item_right_click));
    Connect(export_button->GetId(), wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(larkhopFrame::on_export));
    // The close box and the window manager close through here; File > Quit
    // destroys the window directly.
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(larkhopFrame::on_close));
}

wxWindow* larkhopFrame::create_map_page(wxWindow* notebook)
{
    wxPanel* page = new_page(notebook);
    // The page owns the view and map_view only refers to it. LoadURL below returns before the file
    // has loaded, so a script meant for its content has to wait until loading is done.
    map_view = wxWebView::New(page, wxID_ANY, "about:blank", wxDefaultPosition, wxDefaultSize,
                              wxWebViewBackendDefault, 0, "wxWebView");
    // As a file URL, so that a directory name holding '#', '%' or '?' still
    // names the file.
    map_view->LoadURL(wxFileSystem::FileNameToURL(wxFileName(data_file_path("google_map.html"))));
    fill_page(page, map_view);
    return page;
}

wxWindow* larkhopFrame::create_latency_page(wxWindow* notebook)
{
    wxPanel* page = new_page(notebook);
    // As on the map page, the view exists when this function returns, but its content may still be
    // loading.
    latency_view = wxWebView::New(page, wxID_ANY, "about:blank", wxDefaultPosition,
                                  wxDefaultSize, wxWebViewBackendDefault, 0, "latencyView");
    latency_view->LoadURL(
        wxFileSystem::FileNameToURL(wxFileName(data_file_path("latency.html"))));
    fill_page(page, latency_view);
    return page;
}

wxWindow* larkhopFrame::create_paths_page(wxWindow* notebook)
{
    wxPanel* page = new_page(notebook);
    // The window name, the last argument, tells this view from those of the map and latency pages.
    paths_view = wxWebView::New(page, wxID_ANY, "about:blank", wxDefaultPosition, wxDefaultSize,
                                wxWebViewBackendDefault, 0, "pathsView");
    paths_view->LoadURL(wxFileSystem::FileNameToURL(wxFileName(data_file_path("paths.html"))));
    fill_page(page, paths_view);
    return page;
}

wxWindow* larkhopFrame::create_log_page(wxWindow* notebook)
{
    wxPanel* page = new_page(notebook);
    // append_log writes here, so this has to be made before the first entry. wxTE_MULTILINE lets
    // the entries keep their line breaks.
    log_text = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE, wxDefaultValidator, "text");
    fill_page(page, log_text);
    return page;
}

// A line break goes before and after the text, so that entries are set apart by an empty line:
// after "a" and "b" the log holds an empty line, a, an empty line and b.
void larkhopFrame::append_log(const wxString& text)
{
    log_text->AppendText("\n");
    log_text->AppendText(bidi_controls_shown(text));
    log_text->AppendText("\n");
}

void larkhopFrame::on_log_line(const wxString& text) { append_log(text); }

void larkhopFrame::on_about(wxCommandEvent&)
{
    // ShowModal returns only once the box is closed, so a local object lives long enough.
    about_box box;
    box.ShowModal();
}

// Tracing is stopped first, while the window is still whole. Skip then passes the event on to the
// toolkit's default handling, which destroys the frame; without it the window would stay open.
void larkhopFrame::on_close(wxCloseEvent& event)
{
    stop_tracing();
    event.Skip();
}
