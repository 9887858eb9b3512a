// The window on the bed of equal-cost paths (workflow_bed.sh --ecmp): to a
// destination for which the TCP and the echo probes take different
// branches at hop 3, that row names both routers with the fork mark, its
// details say which kind each answered, the export joins them in the IP
// field, and the join router behind the diamond keeps a row of one address.
// The Paths page draws both routers of that hop, and all the window's web
// pages share one web process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "gui_test.h"
#include "info_box.h"
#include "main_frame.h"
#include "map_page_query.h"
#include "pathfinch.h"
#include "router_cells.h"
#include "window_fixture.h"
#include "window_picture.h"

namespace {

enum { no_col, ip_col, host_col, location_col, icmp_col, tcp_col };

larkhopFrame* frame = nullptr;

wxString cell(long row, int column) { return row_cell(*frame, row, column); }

std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> words_of(const char* text)
{
    std::istringstream in(text ? text : "");
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The gateway of the balancer's route for a flow from the client.
std::string branch_of(const std::string& balancer, const std::string& destination,
                      const std::string& flow)
{
    const std::string out = output_of("ip -n " + balancer + " route get " + destination +
                                      " from 10.0.0.1 iif left ipproto " + flow + " 2>&1");
    const size_t via = out.find(" via ");
    return via == std::string::npos ? "" : words_of(out.substr(via + 5).c_str()).at(0);
}

// A destination of the bed for which the TCP and the echo probes take
// different branches at the first balancer, with the gateway of each.
struct split_destination {
    std::string destination, tcp, echo;
};

split_destination find_split_destination()
{
    const std::vector<std::string> balancers = words_of(std::getenv("PATHFINCH_BED_BALANCERS"));
    if (balancers.empty()) return {};
    for (const std::string& d : words_of(std::getenv("PATHFINCH_BED_DESTINATIONS"))) {
        const std::string tcp = branch_of(balancers[0], d, "tcp sport 40000 dport 80");
        const std::string echo = branch_of(balancers[0], d, "icmp");
        if (!tcp.empty() && !echo.empty() && tcp != echo) return {d, tcp, echo};
    }
    return {};
}

// The name in /proc/PID/stat, and the parent's process id.
bool process_stat(const std::string& pid, std::string& name, long& parent)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    return static_cast<bool>(rest >> state >> parent);
}

// WebKit's web processes under this one, at any depth.
int web_processes_below()
{
    std::map<long, long> parent_of;
    std::vector<long> web;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        const std::string pid = entry->d_name;
        std::string name;
        long parent = 0;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!process_stat(pid, name, parent)) continue;
        parent_of[std::stol(pid)] = parent;
        if (name.rfind("WebKitWebProces", 0) == 0) web.push_back(std::stol(pid));
    }
    closedir(dir);
    int below = 0;
    for (long p : web) {
        for (long up = parent_of[p]; up > 1; up = parent_of[up])
            if (up == getpid()) {
                ++below;
                break;
            }
    }
    return below;
}

// Whether a line of the findings list holds `part`.
bool finding_shown(const std::string& part)
{
    for (unsigned i = 0; i < frame->findings_list->GetCount(); ++i)
        if (frame->findings_list->GetString(i).Contains(wxString::FromUTF8(part))) return true;
    return false;
}

TEST(multipath_window, split_hop_names_both_routers)
{
    ASSERT_NE(std::getenv("PATHFINCH_BED_BALANCERS"), nullptr) << "run by workflow_bed.sh --ecmp";
    const auto [destination, tcp, echo] = find_split_destination();
    ASSERT_FALSE(destination.empty()) << "no destination whose probe kinds split";
    const wxString both = wxString(tcp) + " | " + wxString(echo);

    frame = open_main_window();
    main_window_closer close_at_end{frame};
    frame->host_entry->SetValue(destination);
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return window_tracing(*frame); }));
    ASSERT_TRUE(wait_until(
        [] {
            return cell(7, icmp_col) == "Yes" && cell(7, tcp_col) == "Yes" &&
                   cell(3, ip_col).StartsWith(split_mark);
        },
        10000))
        << "log:\n" << frame->log_text->GetValue();
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));

    EXPECT_EQ(cell(3, ip_col), split_mark + both);
    EXPECT_EQ(cell(3, icmp_col), "Yes");
    EXPECT_EQ(cell(3, tcp_col), "Yes");
    EXPECT_EQ(cell(2, ip_col), "10.0.1.2");
    EXPECT_EQ(cell(4, ip_col), "10.2.1.2");
    EXPECT_EQ(cell(7, ip_col), destination);

    // The pointer over the cut IP cell of the split hop shows the whole
    // cell; over a hop of one router, nothing.
    wxWindow* rows = frame->results_list->GetChildren().front();
    const auto tooltip_at = [rows](long row, int column) {
        wxRect rect;
        EXPECT_TRUE(frame->results_list->GetSubItemRect(row, column, rect));
        // The rectangle is in the list's coordinates, the event in its rows'.
        const wxPoint inside = rect.GetPosition() + wxPoint(4, rect.GetHeight() / 2);
        wxMouseEvent moved(wxEVT_MOTION);
        moved.SetPosition(rows->ScreenToClient(frame->results_list->ClientToScreen(inside)));
        moved.SetEventObject(rows);
        rows->GetEventHandler()->ProcessEvent(moved);
        return rows->GetToolTipText();
    };
    EXPECT_EQ(tooltip_at(3, ip_col), split_mark + both);
    EXPECT_EQ(tooltip_at(2, ip_col), "");
    EXPECT_EQ(tooltip_at(3, host_col), "");

    const wxString details = text_of_info_box([] {
        wxListEvent activate(wxEVT_COMMAND_LIST_ITEM_ACTIVATED, frame->results_list->GetId());
        activate.SetEventObject(frame->results_list);
        activate.m_itemIndex = 3;
        frame->results_list->GetEventHandler()->ProcessEvent(activate);
        wait_until([] { return false; }, 300);
    });
    EXPECT_TRUE(details.StartsWith("IP Address : " + both + "\nTCP probes answered by : " + tcp +
                                   "\nICMP probes answered by : " + echo + "\nTTL : 3\n"))
        << details;

    const std::string path = std::string(std::getenv("PATHFINCH_ARTIFACTS")) + "/multipath.csv";
    ASSERT_TRUE(frame->export_to(path));
    std::ifstream in(path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find("\r\n3," + both.ToStdString() + ","), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n4,10.2.1.2,"), std::string::npos) << csv;
}

// The Paths page: hop 3 is a column of both routers, each joined to hop
// 2's router and to hop 4's, the destination last, in the list's colours.
// The map, Latency and Paths pages run in one web process.
TEST(multipath_window, paths_page_shows_both_routers_of_a_split_hop)
{
    ASSERT_NE(std::getenv("PATHFINCH_BED_BALANCERS"), nullptr) << "run by workflow_bed.sh --ecmp";
    const auto [destination, tcp, echo] = find_split_destination();
    ASSERT_FALSE(destination.empty()) << "no destination whose probe kinds split";

    frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_TRUE(wait_until([] { return frame->paths_loaded && frame->latency_loaded; }, 20000));
    frame->host_entry->SetValue(destination);
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return window_tracing(*frame); }));
    ASSERT_TRUE(wait_until([] { return cell(7, icmp_col) == "Yes" && cell(7, tcp_col) == "Yes"; },
                           10000))
        << "log:\n" << frame->log_text->GetValue();
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));

    auto ask = [](const std::string& expression) {
        return ask_page(frame->paths_view, expression).ToStdString();
    };
    const std::string routers_at_3 =
        "paths_state().nodes.filter(n => n.hop === 3).map(n => n.id).sort().join(',')";
    const std::string a = std::min(tcp, echo), b = std::max(tcp, echo);
    EXPECT_TRUE(wait_until([&] { return ask(routers_at_3) == a + "," + b; }, 5000))
        << ask(routers_at_3);
    EXPECT_EQ(ask("paths_state().edges.filter(e => e.to === '" + tcp + "' || e.to === '" + echo +
                  "').map(e => e.from).join(',')"),
              "10.0.1.2,10.0.1.2");
    EXPECT_EQ(ask("paths_state().edges.filter(e => e.from === '" + tcp + "' || e.from === '" +
                  echo + "').map(e => e.to).join(',')"),
              "10.2.1.2,10.2.1.2");
    EXPECT_EQ(ask("paths_state().nodes.filter(n => n.kind === 'destination')"
                  ".map(n => n.id + ' ' + n.hop + ' ' + n.fill).join()"),
              destination + " 7 rgb(0,100,0)");
    EXPECT_EQ(ask("page_errors.join('; ')"), "");

    // A node clicked selects its hop's row, through the page's message.
    ask("graph.getElementById('n:" + tcp + "').emit('tap'), ''");
    EXPECT_TRUE(wait_until([] {
        return frame->results_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 3;
    }));
    // The findings tell of the split.
    EXPECT_TRUE(finding_shown("No. 4 splits into 2 branches: the flows reach " + tcp + " and " +
                              echo) ||
                finding_shown("No. 4 splits into 2 branches: the flows reach " + echo + " and " +
                              tcp));

    EXPECT_EQ(web_processes_below(), 1) << "the window's web pages share one web process";
}

// Ticks or unticks a check box as a click does.
void click_box(wxCheckBox* box, bool value)
{
    box->SetValue(value);
    wxCommandEvent event(wxEVT_COMMAND_CHECKBOX_CLICKED, box->GetId());
    event.SetEventObject(box);
    event.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

// The bed's routers (ecmp_up): hop 3 has two branches, hop 5 three; h4 and
// h6 answer from the side of their first branch.
const std::vector<std::string> branches_3 = {"10.1.1.2", "10.1.2.2"};
const std::vector<std::string> branches_5 = {"10.3.1.2", "10.3.2.2", "10.3.3.2"};

int count_of(const wxString& text, const wxString& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Multipath ticked, Trace discovers every branch: the rows list each
// router of a hop, the Paths page has every branch, the map a line per
// link the flows took; the discovery ends by itself and the window is idle
// again.
TEST(multipath_window, multipath_box_discovers_every_branch)
{
    ASSERT_NE(std::getenv("PATHFINCH_BED_BALANCERS"), nullptr) << "run by workflow_bed.sh --ecmp";
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_TRUE(wait_until([] { return frame->paths_loaded && frame->map_loaded; }, 20000));
    frame->host_entry->SetValue("10.0.9.2");

    // The routers' flow hash is fixed for a boot: at the window's default
    // (99.6 %) a branch missed, rarely, would be missed on every run of that boot. The engine
    // the first trace makes keeps a stricter confidence for the next.
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return window_tracing(*frame); }));
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));
    frame->engine->set_multipath_confidence(0.9999);

    click_box(frame->repeat_box, true);
    click_box(frame->multipath_box, true);
    EXPECT_TRUE(frame->repeat_box->GetValue()) << "Repeat and Multipath go together";
    click_box(frame->repeat_box, false);
    EXPECT_TRUE(frame->multipath_box->GetValue());

    click_trace_button(*frame);
    ASSERT_TRUE(frame->engine->multipath());
    ASSERT_TRUE(wait_until([] { return frame->log_text->GetValue().Contains("Multipath discovery done"); },
                           30000))
        << "log:\n" << frame->log_text->GetValue();
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }))
        << "a discovery that is done leaves the window idle";
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    frame->SetSize(1200, 520);
    frame->Raise();
    process_events(800);
    EXPECT_TRUE(save_window_picture(
        frame, std::string(std::getenv("PATHFINCH_ARTIFACTS")) + "/multipath-discovery.png"));

    for (const std::string& router : branches_3) EXPECT_TRUE(cell(3, ip_col).Contains(router)) << cell(3, ip_col);
    for (const std::string& router : branches_5) EXPECT_TRUE(cell(5, ip_col).Contains(router)) << cell(5, ip_col);
    EXPECT_TRUE(cell(3, ip_col).StartsWith(split_mark));
    EXPECT_EQ(cell(4, ip_col), "10.2.1.2");
    EXPECT_EQ(cell(7, ip_col), "10.0.9.2");
    EXPECT_EQ(cell(8, ip_col), "");

    auto ask_paths = [](const std::string& expression) {
        return ask_page(frame->paths_view, expression).ToStdString();
    };
    EXPECT_TRUE(wait_until(
        [&] {
            return ask_paths("paths_state().nodes.filter(n => n.hop === 5).length") == "3";
        },
        5000));
    EXPECT_EQ(ask_paths("paths_state().nodes.filter(n => n.hop === 3).map(n => n.id).sort().join()"),
              "10.1.1.2,10.1.2.2");
    EXPECT_EQ(ask_paths("paths_state().edges.filter(e => e.from === '10.2.1.2').map(e => e.to)"
                        ".sort().join()"),
              "10.3.1.2,10.3.2.2,10.3.3.2");
    // No edge passes over a hop.
    EXPECT_EQ(ask_paths("paths_state().edges.filter(e => { const hop = id => paths_state().nodes"
                        ".find(n => n.id === id).hop; return hop(e.to) !== hop(e.from) + 1; })"
                        ".map(e => e.from + '>' + e.to).join()"),
              "");
    // The window numbers hops as its list does: this machine is No. 1.
    for (const char* split : {"No. 4 splits into 2 branches", "No. 6 splits into 3 branches"})
        EXPECT_TRUE(finding_shown(split)) << split;

    // Both routers of hop 3 and all three of hop 5 on the map, one line per
    // link: into and out of every branch.
    auto ask_map = [](const std::string& expression) {
        return ask_page(frame->map_view, expression).ToStdString();
    };
    const std::string lines =
        ask_map("map_state().lines.map(l => l.from_node + ' ' + l.from_ip + ' > ' + l.to_node "
                "+ ' ' + l.to_ip).join('|')");
    std::vector<std::string> expected;
    for (const std::string& b : branches_3) {
        expected.push_back("3 10.0.1.2 > 4 " + b);
        expected.push_back("4 " + b + " > 5 10.2.1.2");
    }
    for (const std::string& b : branches_5) {
        expected.push_back("5 10.2.1.2 > 6 " + b);
        expected.push_back("6 " + b + " > 7 10.4.1.2");
    }
    for (const std::string& e : expected) EXPECT_NE(lines.find(e), std::string::npos) << e << " in " << lines;
    EXPECT_EQ(ask_map("map_state().lines.filter(l => Number(l.to_node) !== Number(l.from_node) + 1)"
                      ".length"),
              "0")
        << "no line passes over a hop: " << lines;
    // The Log since this trace cleared the map.
    const wxString log = frame->log_text->GetValue();
    const wxString since_clear = log.Mid(log.rfind("\nclear_map();"));
    EXPECT_EQ(ask_map("map_state().lines.length"),
              std::to_string(count_of(since_clear, "Javascript command : plot_line(")))
        << "every line the Log names reached the page";
    EXPECT_EQ(ask_map("map_state().nodes.filter(n => n.node_number === '6').length"), "3");
    EXPECT_EQ(ask_map("map_state().nodes.filter(n => n.node_number === '4').length"), "2");

    // A discovery the engine refuses leaves its Log line and an idle window.
    frame->host_entry->SetValue("127.0.0.1");
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return frame->log_text->GetValue().Contains("Cannot trace 127.0.0.1 : "); }))
        << frame->log_text->GetValue();
    EXPECT_TRUE(wait_until([] { return !window_tracing(*frame); }));
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
}

// Multipath and Repeat ticked together: the discovery, then rounds that
// watch every branch until Stop Trace; the rows of the split hops show
// each branch's loss to the destination as rounds close.
TEST(multipath_window, multipath_and_repeat_watch_every_branch)
{
    ASSERT_NE(std::getenv("PATHFINCH_BED_BALANCERS"), nullptr) << "run by workflow_bed.sh --ecmp";
    frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_TRUE(wait_until([] { return frame->paths_loaded && frame->map_loaded; }, 20000));
    frame->host_entry->SetValue("10.0.9.2");
    click_box(frame->multipath_box, true);
    click_box(frame->repeat_box, true);
    ASSERT_TRUE(frame->interval_field->SetStringSelection("0.5 s"));
    click_trace_button(*frame);
    ASSERT_TRUE(frame->engine->multipath());
    ASSERT_EQ(frame->engine->rounds(), 0);
    ASSERT_TRUE(wait_until([] { return frame->log_text->GetValue().Contains("Watching "); }, 30000))
        << frame->log_text->GetValue();
    constexpr int loss_col = 9;
    ASSERT_TRUE(wait_until(
        [] {
            return frame->engine->session().branches().rounds() >= 3 &&
                   count_of(cell(5, loss_col), " | ") == 2 && count_of(cell(3, loss_col), " | ") == 1;
        },
        30000))
        << "hop 3: " << cell(3, loss_col) << ", hop 5: " << cell(5, loss_col);
    EXPECT_TRUE(window_tracing(*frame)) << "the watch runs until stopped";
    EXPECT_EQ(cell(5, loss_col).ToStdString(), "0.0 | 0.0 | 0.0") << "no branch of the bed loses";
    click_trace_button(*frame);
    ASSERT_TRUE(wait_until([] { return !window_tracing(*frame); }));
    EXPECT_EQ(frame->trace_button->GetLabel(), "Trace");
    EXPECT_TRUE(frame->repeat_box->GetValue() && frame->multipath_box->GetValue());
}

}  // namespace
