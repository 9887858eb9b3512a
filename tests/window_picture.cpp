/*
 * Saves what a realized GTK window shows as a PNG file, reading its pixels through GDK.
 */
#include "window_picture.h"

#include <gtk/gtk.h>

#include <wx/filename.h>
#include <wx/window.h>

bool save_window_picture(wxWindow* window, const wxString& path)
{
    // GTK has no GdkWindow for a widget that is not yet realized, hence the null check.
    GdkWindow* native = window ? gtk_widget_get_window(window->GetHandle()) : nullptr;
    if (native == nullptr)
        return false;
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(native, 0, 0, gdk_window_get_width(native),
                                                    gdk_window_get_height(native));
    if (picture == nullptr)
        return false;
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(picture, path.utf8_str(), "png", &error, nullptr);
    if (error) {
        fprintf(stderr, "cannot save %s: %s\n", (const char*)path.utf8_str(), error->message);
        g_error_free(error);
    }
    // The pixbuf is ours to release, whether or not the save worked.
    g_object_unref(picture);
    return saved;
}
