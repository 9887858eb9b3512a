// The About box and the information box, shown modally in real GTK windows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/version.h>

#include "about_box.h"
#include "gui_test.h"
#include "info_box.h"

namespace {

namespace fs = std::filesystem;

// A desktop whose only web browser writes down what it was asked to open.
// The toolkit opens a link through GIO with the default handler of https
// links when there is one (any machine with a browser and a MIME cache has
// one), and through xdg-open when there is none. This process sees only a
// recording handler, named the default in mimeapps.list, and an xdg-open
// that records too, so that no test starts a real browser, whatever the
// machine or the user's settings. GLib reads these directories once, when
// the toolkit starts, so they are made before main runs.
class recording_desktop {
public:
    // Each failure returns early with ready still false. The environment is changed only after
    // every file is in place, so a failed setup leaves it as it was.
    recording_desktop()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/pf-desktop.XXXXXX";
        if (mkdtemp(name) == nullptr)
            return;
        // Set at once, so that the destructor also removes a half-built tree.
        root = name;
        const fs::path bin = root / "bin", data = root / "data", config = root / "config";
        std::error_code error;
        // create_directories returns false for a directory that already exists, which counts as
        // failure here; inside the fresh root each of them is new.
        for (const fs::path& directory : {bin, data / "applications", config})
            if (!fs::create_directories(directory, error))
                return;
        // The rest of the desktop stays: icon and widget themes, the MIME
        // database and the settings schemas.
        for (const char* shared : {"icons", "themes", "mime", "glib-2.0"})
            fs::create_directory_symlink(fs::path("/usr/share") / shared, data / shared, error);

        // The names must match the .desktop file written below, since that file name is the
        // handler's identifier.
        const std::string defaults = "[Default Applications]\n"
                                     "x-scheme-handler/http=pf-recording-browser.desktop\n"
                                     "x-scheme-handler/https=pf-recording-browser.desktop\n";
        // Stops at the first file that fails. %u in the Exec line becomes the script's first
        // argument, the link.
        const bool written =
            write_script(bin / "record-link") && write_script(bin / "xdg-open") &&
            write_text(data / "applications" / "pf-recording-browser.desktop",
                       "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" +
                           (bin / "record-link").string() +
                           " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n") &&
            write_text(data / "applications" / "mimeapps.list", defaults) &&
            write_text(config / "mimeapps.list", defaults);
        if (!written)
            return;

        // Placed in front, the recording xdg-open hides the system's, while the shell and other
        // tools are still found further along.
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        // Both the user's and the system's directories are replaced; with XDG_DATA_DIRS left
        // unset, the default /usr/share would bring the installed browsers back.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DATA_DIRS", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
        // xdg-open honours BROWSER, which could name a real one.
        unsetenv("BROWSER");
        ready = true;
    }

    ~recording_desktop()
    {
        // An empty root means no directory was made. remove_all deletes the symbolic links
        // themselves and does not follow them into /usr/share, and the error_code form reports
        // failure without throwing from a destructor.
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    // Whether this process sees only the recording browser.
    bool ready = false;

    // What the last link opened wrote down.
    fs::path record() const { return root / "opened"; }

private:
    // False when the file could not be opened. The stream closes on return, so the script is
    // complete before write_script changes its mode.
    static bool write_text(const fs::path& file, const std::string& text)
    {
        std::ofstream out(file);
        out << text;
        return static_cast<bool>(out);
    }

    // The script overwrites the record with its first argument. The chmod is needed because a file
    // made by ofstream is not executable. Needs root to be set, as record() is built from it.
    bool write_script(const fs::path& script) const
    {
        return write_text(script, "#!/bin/sh\necho \"$1\" > '" + record().string() + "'\n") &&
               chmod(script.c_str(), 0755) == 0;
    }

    fs::path root;
};

// At namespace scope, so its destructor runs at normal process exit, after the tests that use the
// record.
const recording_desktop desktop;

// Looks at direct children only and keeps their order in the parent's list, which the tests rely
// on when they index the result. Classes derived from T match too. The parent must not be null.
template <typename T> std::vector<T*> children_of(wxWindow* parent)
{
    std::vector<T*> found;
    for (wxWindow* child : parent->GetChildren())
        if (T* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
    return found;
}

// Null unless there is exactly one panel, so a changed layout shows up as a failure and not as a
// wrong pick.
wxPanel* panel_of(wxDialog& dialog)
{
    auto panels = children_of<wxPanel>(&dialog);
    return panels.size() == 1 ? panels[0] : nullptr;
}

// Searches inside the panel, not the dialog, so the dialog must have its single panel.
wxButton* ok_button_of(wxDialog& dialog)
{
    auto buttons = children_of<wxButton>(panel_of(dialog));
    return buttons.size() == 1 ? buttons[0] : nullptr;
}

// Moves the real pointer to the button's centre in screen coordinates: a button at (100, 200)
// sized 80 by 30 is clicked at (140, 215). The dialog must therefore be on screen, with its event
// loop running to receive the click.
void click(wxWindow* button)
{
    wxUIActionSimulator input;
    wxRect r = button->GetScreenRect();
    input.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    input.MouseClick();
}

// A key released while the dialog window itself has the focus.
void release_key_on(wxDialog& dialog, int key)
{
    // Handed straight to the dialog's handler, so it works whichever control has the focus. The id
    // and event object are filled in as the toolkit would do.
    wxKeyEvent event(wxEVT_KEY_UP);
    event.m_keyCode = key;
    event.SetId(dialog.GetId());
    event.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(event);
}

class about_box_test : public testing::Test {
protected:
    // The title text on the panel is checked against this application name, so it has to be set
    // before a box is constructed.
    void SetUp() override { wxTheApp->SetAppName("PathFinch"); }
};

TEST_F(about_box_test, title_page_and_build_text)
{
    about_box box;
    EXPECT_EQ(box.GetTitle(), "About AppName");
    EXPECT_EQ(box.GetName(), "dialog");
    EXPECT_FALSE(box.HasFlag(wxRESIZE_BORDER));

    wxPanel* panel = panel_of(box);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(240, 240, 240));

    // The order matters: the title is the first text on the panel and the build text the second.
    auto texts = children_of<wxStaticText>(panel);
    ASSERT_EQ(texts.size(), 2u);
    wxStaticText* title = texts[0];
    EXPECT_EQ(title->GetLabel(), "PathFinch");
    EXPECT_EQ(title->GetForegroundColour(), wxColour(220, 0, 0));
    EXPECT_EQ(title->GetFont().GetPointSize(), 24);
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

    wxStaticText* build = texts[1];
    // The label may be wrapped over several lines; turning the breaks into spaces makes the
    // comparison independent of where it wraps.
    wxString label = build->GetLabel();
    label.Replace("\n", " ");
    EXPECT_EQ(label, wxString(wxVERSION_STRING) + "-Linux-Unicode build");
    EXPECT_TRUE(label.StartsWith("wxWidgets 3.")) << label;
    EXPECT_EQ(build->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(build->GetForegroundColour(), *wxBLACK);
    EXPECT_EQ(about_build_text(), wxString(wxVERSION_STRING) + "-Linux-Unicode build");

    EXPECT_EQ(children_of<wxStaticLine>(panel).size(), 1u);
    auto pages = children_of<wxHtmlWindow>(panel);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GE(pages[0]->GetSize().GetWidth(), 330);
    EXPECT_GE(pages[0]->GetSize().GetHeight(), 250);
    // Only the end is compared, as the directory depends on where the data files were found.
    EXPECT_TRUE(pages[0]->GetOpenedPage().EndsWith("about.html")) << pages[0]->GetOpenedPage();
    wxString text = pages[0]->ToText();
    EXPECT_TRUE(text.Contains("PathFinch")) << text;
    EXPECT_TRUE(text.Contains("Credits")) << text;
    // The macro has to be a string literal, since it is joined to the text before it at compile
    // time.
    EXPECT_TRUE(text.Contains("Version " PATHFINCH_VERSION)) << text;

    ASSERT_NE(ok_button_of(box), nullptr);
    EXPECT_EQ(ok_button_of(box)->GetLabel(), "&OK");
}

// The dialogs are fitted to what their sizers need, shown or not.
TEST(dialogs, client_area_holds_the_whole_layout)
{
    wxTheApp->SetAppName("PathFinch");
    about_box about;
    info_box info;
    // The casts give both pointers one type, which the braced list needs.
    for (wxDialog* dialog : {static_cast<wxDialog*>(&about), static_cast<wxDialog*>(&info)}) {
        wxSize needed = panel_of(*dialog)->GetSizer()->GetMinSize();
        wxSize client = dialog->GetClientSize();
        EXPECT_GE(client.x, needed.x) << dialog->GetTitle();
        EXPECT_GE(client.y, needed.y) << dialog->GetTitle();
        wxSize shown_client;
        // The size is taken again while the dialog is on screen, because the window system may
        // change it when the window is shown. The callback has to close the dialog, or the modal
        // show would not end.
        show_modal_and(*dialog, [&] {
            process_events(200);
            shown_client = dialog->GetClientSize();
            wxRect ok = ok_button_of(*dialog)->GetRect();
            // A button cut off at the lower edge would reach past the panel's client height.
            EXPECT_LE(ok.GetBottom(), panel_of(*dialog)->GetClientSize().y) << dialog->GetTitle();
            dialog->Close(true);
        });
        EXPECT_GE(shown_client.y, needed.y) << dialog->GetTitle();
    }
}

TEST_F(about_box_test, ok_button_and_escape_close_it)
{
    {
        about_box box;
        wxButton* ok = ok_button_of(box);
        wxWindow* focus = nullptr;
        // The focus is read while the dialog is modal and compared afterwards, when it may already
        // have moved elsewhere.
        show_modal_and(box, [&] {
            focus = wxWindow::FindFocus();
            click(ok);
        });
        EXPECT_EQ(focus, ok);
        EXPECT_FALSE(box.IsShown());
    }
    {
        about_box box;
        show_modal_and(box, [&] {
            // Another key goes first, with time for a pending close to take effect; otherwise a
            // dialog that closes on any key would pass.
            release_key_on(box, 'A');
            process_events(50);
            EXPECT_TRUE(box.IsShown()) << "another key closed it";
            release_key_on(box, WXK_ESCAPE);
        });
        EXPECT_FALSE(box.IsShown());
    }
}

// The browser is the recording one of `desktop`.
TEST_F(about_box_test, a_link_opens_in_the_browser_and_the_dialog_stays)
{
    // Leaves the test before anything is clicked.
    ASSERT_TRUE(desktop.ready) << "no recording browser: the link would open a real one";
    std::error_code ignored;
    // A record left by an earlier run would end the wait below at once. Usually there is none, so
    // the error is ignored.
    fs::remove(desktop.record(), ignored);
    const wxString record = desktop.record().string();

    about_box box;
    wxHtmlWindow* page = children_of<wxHtmlWindow>(panel_of(box))[0];
    wxString opened_page = page->GetOpenedPage();
    bool shown_after = false;
    show_modal_and(box, [&] {
        // Calls the page's link handler directly, which spares the test from finding a link's
        // position on the page.
        page->OnLinkClicked(wxHtmlLinkInfo("https://example.org/credits"));
        // The browser is a separate process, so its file appears some time after the call returns.
        // The events processed next give the dialog a chance to react before its state is read.
        wait_until([&] { return wxFileExists(record); });
        process_events(50);
        shown_after = box.IsShown();
        box.Close(true);
    });

    EXPECT_TRUE(shown_after);
    // The link must not have been loaded into the dialog's own page.
    EXPECT_EQ(page->GetOpenedPage(), opened_page);
    std::ifstream in(record.ToStdString());
    std::string url;
    std::getline(in, url);
    EXPECT_EQ(url, "https://example.org/credits");
}

TEST(info_box_test, shows_the_text_it_is_given)
{
    info_box box;
    EXPECT_EQ(box.GetTitle(), "Information");
    EXPECT_FALSE(box.HasFlag(wxRESIZE_BORDER));
    ASSERT_NE(box.text_field, nullptr);
    EXPECT_EQ(box.text_field->GetSize(), wxSize(330, 250));
    EXPECT_TRUE(box.text_field->IsMultiLine());
    EXPECT_TRUE(box.text_field->IsEditable());

    wxString text = "IP Address : 192.0.2.1\nTTL : 3\n";
    // With the two lines above this makes 62, far more than a field 250 pixels high can show, so a
    // box that grew with its text would break the size limits below.
    for (int i = 0; i < 60; ++i)
        text += wxString::Format("line %d\n", i);
    box.set_text(text);
    // set_text must store the text and also put it into the field.
    EXPECT_EQ(box.last_text, text);
    EXPECT_EQ(box.text_field->GetValue(), text);

    // Just large enough: the field and the button, not the long text.
    wxSize client = box.GetClientSize();
    // The width must lie from 350 to 429 and the height below 400, which leaves room for borders
    // and the button around the 330 by 250 field.
    EXPECT_GE(client.GetWidth(), 330 + 20);
    EXPECT_LT(client.GetWidth(), 330 + 100);
    EXPECT_LT(client.GetHeight(), 250 + 150);
    ASSERT_NE(ok_button_of(box), nullptr);
    EXPECT_EQ(ok_button_of(box)->GetLabel(), "&OK");
}

TEST(info_box_test, ok_button_escape_and_close_box_end_the_modal_show)
{
    {
        info_box box;
        box.set_text("text");
        wxButton* ok = ok_button_of(box);
        wxWindow* focus = nullptr;
        show_modal_and(box, [&] {
            focus = wxWindow::FindFocus();
            click(ok);
        });
        EXPECT_EQ(focus, ok);
        EXPECT_FALSE(box.IsShown());
    }
    {
        info_box box;
        box.set_text("text");
        show_modal_and(box, [&] {
            // The field is editable, but typing there must not change last_text, which is checked
            // after the box has closed.
            box.text_field->AppendText(" typed by the user");
            // Return is the key tried here, and it must leave the box open.
            release_key_on(box, WXK_RETURN);
            process_events(50);
            EXPECT_TRUE(box.IsShown()) << "another key closed it";
            release_key_on(box, WXK_ESCAPE);
        });
        EXPECT_FALSE(box.IsShown());
        EXPECT_EQ(box.last_text, "text");
    }
    {
        info_box box;
        // Close without force sends a close event that a handler could refuse, so this checks that
        // the box accepts it.
        show_modal_and(box, [&] { box.Close(); });  // the title bar's close box
        EXPECT_FALSE(box.IsShown());
    }
}

}  // namespace
