/*
 * Picks a key by the registry marker found in the whois text, then scans the lines for that key
 * and keeps the last piece.
 */
#include "owner.h"

#include <wx/tokenzr.h>

#include "diagnostics.h"
#include "settings.h"

namespace {

const char* registry_key(const wxString& text)
{
    // The order of the table decides, not which marker comes first in the text.
    for (const auto& row : settings::owner_markers)
        if (text.find(row.marker) != wxString::npos) return row.key;
    return nullptr;
}

bool continues_word(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

bool carries_key(const wxString& line, const wxString& key)
{
    // A rejected hit does not end the search: in "ownerid: 1 owner: X" the key "owner" fails
    // before 'i' and matches before ':'.
    for (size_t at = line.find(key); at != wxString::npos; at = line.find(key, at + 1)) {
        const size_t after = at + key.length();
        if (after == line.length() || !continues_word(line[after])) return true;
    }
    return false;
}

}  // namespace

wxString lookup_owner(const wxString& whois_text)
{
    wxString owner;
    const char* key = registry_key(whois_text);
    if (key == nullptr) return owner;

    wxStringTokenizer lines(whois_text, "\n");
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        if (!carries_key(line, key)) continue;
        wxStringTokenizer pieces(line, ":");
        // Each piece overwrites the one before: "owner: Example Net" yields "owner", then "Example
        // Net". Trimming also drops a carriage return left by the line split.
        while (pieces.HasMoreTokens()) {
            owner = pieces.GetNextToken();
            owner.Trim(true).Trim(false);
            diagnostic(diagnostic_stream::progress, "ISP is : " + owner.utf8_string());
        }
    }
    return owner;
}
