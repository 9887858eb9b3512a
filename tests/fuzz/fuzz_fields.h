// Cuts a fuzz input into text fields for the targets that take records.
// Text that reaches a record from the network or a database never holds a
// NUL (every reader stops at the first one), so NUL bytes separate fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "whois_text.h"

namespace fuzz {

inline void require(bool holds)
{
    if (!holds) std::abort();
}

// The text converts to UTF-8 and back unchanged.
inline bool survives_utf8(const wxString& text)
{
    return wxString::FromUTF8(text.utf8_str()) == text;
}

// Network bytes decoded as the program decodes whois answers and host
// names. Whatever the bytes, the text holds no NUL and converts to UTF-8
// and back unchanged (the page, the CSV file and the log need UTF-8).
inline wxString network_text(std::string_view bytes)
{
    const wxString text = wide_from_network_text(bytes);
    require(text.find(wxUniChar(0)) == wxString::npos);
    require(survives_utf8(text));
    return text;
}

inline std::vector<wxString> fields_of(const uint8_t* data, size_t size)
{
    std::vector<wxString> fields;
    const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    size_t start = 0;
    for (;;) {
        const size_t end = bytes.find('\0', start);
        fields.push_back(network_text(bytes.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

// Field i, or an empty text past the end.
inline wxString field(const std::vector<wxString>& fields, size_t i)
{
    return i < fields.size() ? fields[i] : wxString();
}

}  // namespace fuzz
