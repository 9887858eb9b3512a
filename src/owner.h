// The network owner of an address, cut out of its whois text.
#pragma once

#include <wx/string.h>

// Recognises the registry by the first marker of settings::owner_markers
// found in the text, then takes, from every line that carries that
// registry's key, the last ":"-separated piece, trimmed; the last such line
// wins. A key counts only where no letter, digit, '-' or '_' follows it, so
// that "owner-c:" or "ownerid:" lines are not taken for "owner:".
// Empty when no marker occurs or no line carries the key. Writes
// "ISP is : %s" to standard output for every piece it takes.
wxString lookup_owner(const wxString& whois_text);
