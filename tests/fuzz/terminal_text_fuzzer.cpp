// Fuzz target for the text that reaches a terminal or the window. The input
// is any bytes, as a host name or a whois answer may hold them; the oracle
// reads the console's text as a terminal would and requires plain text that
// shows every change it made, and window text in which no bidirectional
// override or isolate is left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fields.h"
#include "terminal_text.h"
#include "text_oracles.h"

namespace {

bool is_bidi_embedding(wxUniChar c)
{
    const wxUniChar::value_type v = c.GetValue();
    return (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);

    // Every character a terminal would act on is gone, the text is UTF-8
    // that survives the way back, and whatever changed is marked by a
    // backslash: a text without one is the input itself.
    const std::string shown = terminal_safe_text(bytes);
    fuzz::require(oracle::terminal_text(shown));
    fuzz::require(fuzz::survives_utf8(wxString::FromUTF8(shown.data(), shown.size())));
    fuzz::require(shown.empty() == bytes.empty());
    fuzz::require(shown.find('\\') != std::string::npos || shown == bytes);

    // The window's text, decoded as the lookups decode it: no embedding,
    // override or isolate is left, and text without them stays as it is.
    const wxString text = fuzz::network_text(bytes);
    const wxString window = bidi_controls_shown(text);
    bool had_control = false;
    for (const wxUniChar c : text)
        had_control = had_control || is_bidi_embedding(c);
    for (const wxUniChar c : window)
        fuzz::require(!is_bidi_embedding(c));
    fuzz::require(had_control || window == text);
    fuzz::require(fuzz::survives_utf8(window));
    return 0;
}
