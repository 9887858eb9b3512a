// The Statistics page: the figures of a repeating trace (loss, sent, the
// times and jitter) beside each hop's "No." and address, all in sight at
// the window's size, where the results list has them far to the right.
// Also the tooltip of a split hop's IP cell, whose routers the column cuts.
#include "main_frame.h"

#include <array>

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "router_cells.h"
#include "statistics_report.h"

namespace {

constexpr int page_border = 20;
// The column of the results list that this page repeats.
constexpr int results_ip_column = 1;

struct column {
    const char* heading;
    int width;
};

enum { number_column, ip_column, loss_column };

constexpr column statistics_columns[] = {
    {"No.", 40},  {"IP", ipv4_address_width}, {"Loss %", 70}, {"Sent", 60},
    {"Avg", 80},  {"Best", 80},               {"Worst", 80},  {"Jitter", 80},
};

// The IP column takes what the figures leave of the list's width, so that a
// split hop or an IPv6 address shows as much as fits.
void fit_ip_column(wxListCtrl* list)
{
    int others = 0;
    for (int i = 0; i < static_cast<int>(std::size(statistics_columns)); ++i)
        if (i != ip_column) others += list->GetColumnWidth(i);
    // A little room for the border and a vertical scroll bar.
    const int room = list->GetClientSize().GetWidth() - others - 24;
    list->SetColumnWidth(ip_column, std::max(room, ipv4_address_width));
}

void set_cell(wxListCtrl* list, long item, int column, const wxString& text)
{
    if (list->GetItemText(item, column) != text) list->SetItem(item, column, text);
}

}  // namespace

wxWindow* larkhopFrame::create_statistics_page(wxWindow* notebook)
{
    auto* page = new wxPanel(notebook, wxNewId(), wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    statistics_list = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxBORDER_SIMPLE,
                                     wxDefaultValidator, "statisticsList");
    long index = 0;
    for (const column& c : statistics_columns)
        statistics_list->InsertColumn(index++, c.heading, wxLIST_FORMAT_LEFT, c.width);
    statistics_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        fit_ip_column(statistics_list);
        event.Skip();
    });
    show_cell_tooltips(statistics_list, ip_column);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(statistics_list, 1, wxALL | wxEXPAND, page_border);
    page->SetSizer(box, true);
    return page;
}

void larkhopFrame::clear_statistics() { statistics_list->DeleteAllItems(); }

// One item per hop with figures, in hop order; its "No." and IP cell and its
// colours are the results row's.
void larkhopFrame::show_statistics(const round_statistics& statistics)
{
    long item = 0;
    for (int row = first_hop; row <= last_hop; ++row) {
        const std::array<wxString, 6> cells = statistics_cells(statistics.hop(row));
        if (cells[0].empty()) continue;
        if (item >= statistics_list->GetItemCount()) statistics_list->InsertItem(item, wxEmptyString);
        set_cell(statistics_list, item, number_column, wxString::Format("%d", row + 1));
        set_cell(statistics_list, item, ip_column,
                 results_list->GetItemText(row, results_ip_column));
        for (size_t i = 0; i < cells.size(); ++i)
            set_cell(statistics_list, item, loss_column + i, cells[i]);
        const wxColour background = results_list->GetItemBackgroundColour(row);
        if (statistics_list->GetItemBackgroundColour(item) != background) {
            statistics_list->SetItemBackgroundColour(item, background);
            statistics_list->SetItemTextColour(item, results_list->GetItemTextColour(row));
        }
        ++item;
    }
    while (statistics_list->GetItemCount() > item)
        statistics_list->DeleteItem(statistics_list->GetItemCount() - 1);
}

namespace {

// The column under x, in the coordinates of the list's rows, or -1.
int column_at(wxListCtrl* list, int x)
{
    const int across = list->CalcUnscrolledPosition(wxPoint(x, 0)).x;
    int left = 0;
    for (int i = 0; i < list->GetColumnCount(); ++i) {
        left += list->GetColumnWidth(i);
        if (across < left) return i;
    }
    return -1;
}

}  // namespace

// Over a cell of `column` that names several routers, the whole cell as the
// tooltip; elsewhere none.
void larkhopFrame::show_cell_tooltips(wxListCtrl* list, int column)
{
    // The rows are drawn in a window of their own, the list's first child
    // (the column headings are the second), which gets the pointer's moves.
    if (list->GetChildren().empty()) return;
    wxWindow* rows = list->GetChildren().front();
    rows->Bind(wxEVT_MOTION, [list, rows, column](wxMouseEvent& event) {
        event.Skip();
        int flags = 0;
        const long item = list->HitTest(event.GetPosition(), flags);
        const wxString text = item != wxNOT_FOUND && column_at(list, event.GetX()) == column
                                  ? list->GetItemText(item, column)
                                  : wxString();
        const wxString tip = text.StartsWith(split_mark) ? text : wxString();
        if (tip == rows->GetToolTipText()) return;
        if (tip.empty())
            rows->UnsetToolTip();
        else
            rows->SetToolTip(tip);
    });
}
