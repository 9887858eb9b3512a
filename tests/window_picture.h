// A picture of a window as the display shows it, for test artifacts.
#pragma once

#include <wx/string.h>

class wxWindow;

// Saves the window's current contents as a PNG file at path (creating its
// directory); false when nothing could be read or written. Read from the X
// server each time: a wxScreenDC hands back its first picture again on
// every later blit in the same process.
bool save_window_picture(wxWindow* window, const wxString& path);
