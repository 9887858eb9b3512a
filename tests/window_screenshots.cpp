// Pictures of the window for the README, from real traces, made by
// scripts/screenshots: in the client namespace of the bed of
// tests/workflow_bed.sh, the window at its own 800 x 600 in the middle of a
// repeating trace of far.bed.test (the Trace, Statistics and Latency pages);
// on the bed of equal-cost paths (workflow_bed.sh --ecmp), the Paths page
// after a multipath discovery. Like the window tests, it serves the public
// address and the whois servers itself and writes a city database and an AS
// table beside its own copy of the program. The pictures go to the folder
// in PATHFINCH_SCREENSHOTS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>

#include "as_fixture.h"
#include "geo_fixture_writer.h"
#include "gui_test.h"
#include "http_test_server.h"
#include "main_frame.h"
#include "map_page_query.h"
#include "pathfinch.h"
#include "program_dir.h"
#include "registry_fixtures.h"
#include "whois_test_server.h"
#include "window_fixture.h"
#include "window_picture.h"

namespace {

enum page { trace_page, map_page, log_page, latency_page, paths_page, statistics_page };

std::string folder()
{
    const char* value = std::getenv("PATHFINCH_SCREENSHOTS");
    return value != nullptr ? value : ".";
}

wxNotebook* notebook_of(larkhopFrame* frame)
{
    return wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
}

// The page in view, given time to draw, saved as NAME.png.
void picture(larkhopFrame* frame, page shown, const std::string& name)
{
    notebook_of(frame)->SetSelection(shown);
    frame->Raise();
    process_events(1500);
    const std::string path = folder() + "/" + name + ".png";
    EXPECT_TRUE(save_window_picture(frame, path)) << path;
    printf("screenshot: %s\n", path.c_str());
}

long rounds_closed(larkhopFrame* frame)
{
    return frame->engine ? frame->engine->session().statistics().rounds_completed() : 0;
}

bool write_city_database()
{
    std::vector<geo_fixture_entry> entries = {
        {ipv4_number("203.0.113.7"), 32, "AU", "Sydney", -33.8688, 151.2093},
        {ipv4_number("198.51.100.20"), 32, "US", "Denver", 39.7392, -104.9903},
        {ipv4_number("198.51.100.40"), 32, "US", "", 37.751, -97.822},
        {ipv4_number("203.0.113.80"), 32, "DE", "Berlin", 52.52, 13.405},
    };
    return write_legacy_city_file((program_directory() + "/GeoLiteCity.dat").ToStdString(),
                                  entries);
}

std::vector<std::string> words_of(const char* text)
{
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(window_screenshots, repeating_trace)
{
    ASSERT_TRUE(words_of(std::getenv("PATHFINCH_BED_BALANCERS")).empty())
        << "run by workflow_bed.sh, without --ecmp";
    ASSERT_TRUE(write_city_database());
    ASSERT_TRUE(write_as_table((program_directory() + "/ip-asn.dat").ToStdString(),
                               bed_as_table_csv));
    http_test_server http("127.0.0.6", 80, http_test_server::ok("203.0.113.7\n"));
    whois_test_server iana("127.0.0.2", whois_test_server::answer(registry_fixture::iana));
    whois_test_server ripe("127.0.0.3", whois_test_server::answer(registry_fixture::ripe));
    ASSERT_TRUE(http.listening() && iana.listening() && ripe.listening());

    larkhopFrame* frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_TRUE(wait_until([&] { return frame->latency_loaded && frame->map_loaded; }, 20000));
    frame->repeat_box->SetValue(true);
    ASSERT_TRUE(frame->interval_field->SetStringSelection("0.2 s"));
    frame->host_entry->SetValue("far.bed.test");
    click_trace_button(*frame);
    // A minute of rounds, and every lookup answered.
    ASSERT_TRUE(wait_until([&] { return rounds_closed(frame) >= 300; }, 120000))
        << frame->log_text->GetValue();
    ASSERT_TRUE(wait_until([&] {
        return iana.finished() == iana.connections() && ripe.finished() == ripe.connections();
    }));
    // The destination's row chosen, as a user looks at one hop.
    frame->results_list->SetItemState(5, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    picture(frame, trace_page, "window-trace");
    picture(frame, statistics_page, "window-statistics");
    picture(frame, latency_page, "window-latency");
    picture(frame, map_page, "window-map");
    notebook_of(frame)->SetSelection(trace_page);
    click_trace_button(*frame);
    EXPECT_TRUE(wait_until([&] { return !window_tracing(*frame); }));
}

TEST(window_screenshots, multipath_paths_page)
{
    const std::vector<std::string> destinations =
        words_of(std::getenv("PATHFINCH_BED_DESTINATIONS"));
    ASSERT_FALSE(destinations.empty()) << "run by workflow_bed.sh --ecmp";
    larkhopFrame* frame = open_main_window();
    main_window_closer close_at_end{frame};
    ASSERT_TRUE(wait_until([&] { return frame->paths_loaded; }, 20000));
    frame->multipath_box->SetValue(true);
    frame->host_entry->SetValue(destinations.front());
    click_trace_button(*frame);
    // A discovery ends by itself.
    ASSERT_TRUE(wait_until([&] { return frame->rows_trace_end.has_value(); }, 120000))
        << frame->log_text->GetValue();
    picture(frame, paths_page, "window-paths");
    picture(frame, trace_page, "window-multipath");
}

}  // namespace
