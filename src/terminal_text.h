// Text from the network (host names, whois answers and the owners cut out
// of them) on its way to a terminal or a window, where some characters act
// instead of being shown: a terminal runs escape sequences, and a
// bidirectional override reverses whatever follows it on its line.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

// The bytes as a terminal can print them without acting on any of them.
// Valid UTF-8 (strict form) stays as it is, except the control characters,
// which are written as escapes that a reader sees:
//   \t \n \r \e   tab, line feed, carriage return, escape;
//   \xNN          the other C0 controls (U+0000..U+001F) and DEL;
//   \uNNNN        the C1 controls (U+0080..U+009F) and the bidirectional
//                 controls (U+061C, U+200E, U+200F, U+202A..U+202E,
//                 U+2066..U+2069);
// and each byte that is not part of valid UTF-8 is written \xNN. NN and
// NNNN are lowercase hexadecimal. A backslash in the text stays as it is,
// so anything the function changed shows a backslash where it did. The
// result is valid UTF-8 without any of those characters.
std::string terminal_safe_text(std::string_view bytes);

// The text with each bidirectional embedding, override and isolate
// (U+202A..U+202E, U+2066..U+2069) written \uNNNN as above, so that none of
// them reorders the rest of a list cell or a line of the window. The marks
// (U+061C, U+200E, U+200F) stay: they weigh no more than one right-to-left
// or left-to-right letter. Text without those controls comes back as it is.
wxString bidi_controls_shown(const wxString& text);
