// The window as installed. package_window_test.sh runs this program from the
// bin/ directory of the unpacked package, beside the installed pathfinch, so
// that it finds its pages where the installed window does: in
// ../share/pathfinch, with nothing beside the program. Runs in a namespace
// without routes, because the window asks for its public address.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>

#include "about_box.h"
#include "gui_test.h"
#include "main_frame.h"
#include "map_page_query.h"
#include "program_dir.h"
#include "window_picture.h"

namespace {

wxString shared_directory()
{
    wxFileName bin = wxFileName::DirName(program_directory());
    bin.RemoveLastDir();
    return bin.GetPath() + "/share/pathfinch";
}

TEST(installed_window, data_files_come_from_share_pathfinch)
{
    ASSERT_TRUE(program_directory().EndsWith("/usr/bin")) << program_directory();
    for (const char* name : {"about.html", "google_map.html", "dbip-city-lite.mmdb"})
        EXPECT_EQ(find_data_file(name), shared_directory() + "/" + name);
    // Found nowhere: the place beside the program, where it was always looked for.
    EXPECT_EQ(find_data_file("GeoLiteCity.dat"), "");
    EXPECT_EQ(data_file_path("GeoLiteCity.dat"), program_directory() + "/GeoLiteCity.dat");

    wxTheApp->SetAppName("PathFinch");
    about_box box;
    wxHtmlWindow* page = wxDynamicCast(box.FindWindow("htmlWindow"), wxHtmlWindow);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetOpenedPage(), shared_directory() + "/about.html");
    EXPECT_TRUE(page->ToText().Contains("Version " PATHFINCH_VERSION)) << page->ToText();
}

TEST(installed_window, the_map_draws_the_world_and_the_hops)
{
    ASSERT_TRUE(wxTheApp->OnInit());
    auto* frame = dynamic_cast<larkhopFrame*>(wxTheApp->GetTopWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "PathFinch");
    ASSERT_TRUE(wait_until([&] { return frame->map_loaded; }, 20000)) << "page never loaded";
    EXPECT_EQ(frame->map_view->GetCurrentURL(),
              wxFileSystem::FileNameToURL(wxFileName(shared_directory(), "google_map.html")));

    hop_record hop;
    hop.hop = hop.ttl = 2;
    hop.kind = 1;
    hop.address = "192.0.2.7";
    hop.location = {"IE", "Dublin", 53.3498f, -6.2603f};
    frame->plot_node(hop);
    EXPECT_TRUE(wait_until([&] { return ask_page(frame->map_view, page_mark_count) == "1"; }))
        << ask_page(frame->map_view, page_mark_count);
    const long countries =
        wxAtol(ask_page(frame->map_view, "document.querySelectorAll('.leaflet-overlay-pane "
                                         "path').length"));
    EXPECT_GT(countries, 100) << "the country shapes from share/pathfinch/map";

    auto* notebook = wxDynamicCast(frame->FindWindow("notebook"), wxNotebook);
    ASSERT_NE(notebook, nullptr);
    notebook->SetSelection(1);
    frame->Raise();
    // A question answered after the switch: the page has drawn in its new place.
    EXPECT_EQ(ask_page(frame->map_view, page_mark_count), "1");
    process_events(1500);
    if (const char* artifacts = std::getenv("PATHFINCH_ARTIFACTS")) {
        EXPECT_TRUE(save_window_picture(frame, wxString(artifacts) + "/installed-map.png"));
    }
    frame->Destroy();
    process_events(200);
}

}  // namespace
