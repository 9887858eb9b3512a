// Fuzz target for the network owner cut out of a whois answer. The input
// is the answer's bytes, decoded as the lookup thread decodes them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_fields.h"
#include "owner.h"
#include "settings.h"
#include "whois_text.h"

namespace {

bool is_blank(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool any_marker(const wxString& text)
{
    for (const auto& row : settings::owner_markers)
        if (text.find(row.marker) != wxString::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    const wxString text = fuzz::network_text(bytes);
    const wxString owner = lookup_owner(text);

    // The owner is one trimmed piece of one line of the answer: it fills a
    // single cell and a single CSV field whatever the answer holds.
    if (!any_marker(text)) fuzz::require(owner.empty());
    fuzz::require(owner.find('\n') == wxString::npos);
    fuzz::require(owner.find(':') == wxString::npos);
    if (!owner.empty()) {
        fuzz::require(!is_blank(owner[0]) && !is_blank(owner.Last()));
        fuzz::require(text.find(owner) != wxString::npos);
    }
    return 0;
}
