#include "public_address.h"

wxString fetch_url_text(const wxString&) { return wxString(); }
