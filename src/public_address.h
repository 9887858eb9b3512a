#pragma once

#include <wx/string.h>

// Fetches a URL with wxURL and returns its body decoded as UTF-8 and trimmed
// of surrounding white space; empty on any failure. Reports nothing itself.
wxString fetch_url_text(const wxString& url);
