// The map bridge in the real window: WebKitGTK showing the map page from
// beside the program. Runs in a network namespace without routes, because
// the window asks for its public address while it is built.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "main_frame.h"
#include "map_command.h"
#include "map_page_query.h"
#include "window_picture.h"

namespace {

// Drives one real frame through its plot calls and reads the outcome back from the page with
// JavaScript questions. The frame is built once for the suite and shared through a static pointer,
// so the tests depend on their order: the first expects the commands sent during setup, the second
// puts the same marks back after clearing them, and the last destroys the frame. Page state is
// polled, because commands take effect some time after they are sent.
hop_record reply(int hop, const char* address, const char* country, const wxString& city,
                 float latitude, float longitude)
{
    hop_record r;
    r.hop = hop;
    r.ttl = hop;
    r.kind = 1;
    r.address = address;
    r.location = {country, city, latitude, longitude};
    return r;
}

class map_window : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Called by hand, so the application object must already exist; the frame is then found as
        // its top window.
        ASSERT_TRUE(wxTheApp->OnInit());
        frame = dynamic_cast<larkhopFrame*>(wxTheApp->GetTopWindow());
        ASSERT_NE(frame, nullptr);
        // Sent at once, as a fast first trace would, before the page loaded.
        sent_before_load = !frame->map_loaded;
        frame->clear_plot();
        for (const hop_record& r : first_trace())
            frame->plot_node(r);
    }

    static void TearDownTestSuite()
    {
        // Null once the closing test has destroyed the frame, which keeps it from being destroyed
        // twice.
        if (frame)
            frame->Destroy();
        // Destroy() on a top-level window only schedules the deletion; events must run for it to
        // happen.
        process_events(100);
        frame = nullptr;
    }

    static std::vector<hop_record> first_trace()
    {
        // Hop 2 comes before hop 1 on purpose of order, and hop 1 has no location, so four records
        // make three marks and one entry in the unlocated list.
        return {reply(0, "192.168.1.20", "US", "Mountain View", 37.4192f, -122.0574f),
                reply(2, "192.0.2.7", "IE", "Dun Laoghaire's Pier", 53.2944f, -6.1339f),
                reply(1, "10.1.1.1", "", "", 0.0f, 0.0f),
                reply(3, "192.0.2.8", "DE", "Back\\slash\nnext", 52.52f, 13.405f)};
    }

    static wxString ask(const wxString& expression) { return ask_page(frame->map_view, expression); }
    static bool page_shows(const wxString& expression, const wxString& expected)
    {
        // An error or a missing answer simply fails to match, so the question is asked again until
        // the time is up.
        return wait_until([&] { return ask(expression) == expected; }, 10000);
    }

    static larkhopFrame* frame;
    static bool sent_before_load;
};

larkhopFrame* map_window::frame = nullptr;
bool map_window::sent_before_load = false;

TEST_F(map_window, commands_sent_before_the_page_loaded_are_drawn)
{
    // Had the page been loaded already, the checks below would say nothing about commands sent
    // early.
    EXPECT_TRUE(sent_before_load);
    ASSERT_TRUE(wait_until([] { return frame->map_loaded; }, 20000)) << "page never loaded";
    EXPECT_TRUE(page_shows(page_mark_count, "3")) << ask(page_mark_count);
    EXPECT_EQ(ask(page_unlocated_count), "1");
    // Titles read address and place exactly as the records hold them.
    EXPECT_EQ(ask(page_mark_titles),
              "192.0.2.7 (Dun Laoghaire's Pier, IE)|192.0.2.8 (Back\\slash\nnext, DE)|"
              "192.168.1.20 (Mountain View, US)");

    const wxString log = frame->log_text->GetValue();
    // The line breaks on both sides make this match only a bare line, not an entry that starts
    // with "Javascript command : ".
    EXPECT_NE(log.find("\nclear_map();\n"), wxString::npos);
    for (const hop_record& r : first_trace())
        EXPECT_NE(log.find(plot_log_entry(plot_command(r))), wxString::npos) << r.address;
}

TEST_F(map_window, a_repeated_node_moves_and_clear_empties_the_map)
{
    ASSERT_TRUE(page_shows(page_mark_count, "3"));
    // Same hop and address with a new place: the old title must be replaced, not joined by a
    // fourth one.
    frame->plot_node(reply(2, "192.0.2.7", "GB", "London", 51.5072f, -0.1276f));
    EXPECT_TRUE(page_shows(page_mark_titles,
                           "192.0.2.7 (London, GB)|192.0.2.8 (Back\\slash\nnext, DE)|"
                           "192.168.1.20 (Mountain View, US)"));

    frame->clear_plot();
    // Joins both counts into one expression, so "0:0" shows marks and list empty at the same
    // moment.
    EXPECT_TRUE(page_shows(page_mark_count + wxString(" + ':' + ") + page_unlocated_count, "0:0"));
    // Puts the three marks back, which the following tests wait for first.
    for (const hop_record& r : first_trace())
        frame->plot_node(r);
    EXPECT_TRUE(page_shows(page_mark_count, "3"));
}

TEST_F(map_window, visual_plot_page_screenshot)
{
    auto* notebook = wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    ASSERT_NE(notebook, nullptr);
    notebook->SetSelection(1);
    frame->Raise();
    ASSERT_TRUE(page_shows(page_mark_count, "3"));
    process_events(1500);
    const wxString path = wxFileName::GetCwd() + "/test-artifacts/map-window.png";
    EXPECT_TRUE(save_window_picture(frame, path));
    printf("screenshot: %s\n", (const char*)path.utf8_str());
}

// The page answers every command after a while; the window may be gone by
// then, and nothing may call back into it.
TEST_F(map_window, closing_with_commands_on_their_way)
{
    ASSERT_TRUE(page_shows(page_mark_count, "3"));
    // Ten rounds of one clear and four nodes leave up to fifty commands unanswered when the frame
    // is destroyed.
    for (int round = 0; round < 10; ++round) {
        frame->clear_plot();
        for (const hop_record& r : first_trace())
            frame->plot_node(r);
    }
    frame->Destroy();
    // Tells the teardown that the frame is gone. A test placed after this one would use a null
    // pointer.
    frame = nullptr;
    // Lets the deletion and late answers run; the test has no check here beyond the process
    // surviving them.
    process_events(1500);
}

}  // namespace
