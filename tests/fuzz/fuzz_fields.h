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

inline std::vector<wxString> fields_of(const uint8_t* data, size_t size)
{
    std::vector<wxString> fields;
    const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    size_t start = 0;
    for (;;) {
        const size_t end = bytes.find('\0', start);
        // Decoded as the program decodes whois answers and host names.
        fields.push_back(wide_from_network_text(bytes.substr(start, end - start)));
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
