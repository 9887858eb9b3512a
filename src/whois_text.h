// Reading whois answers: the referral in a root server's answer, and the
// conversion of answer bytes to display text.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

// The whois server that a root server's answer refers to: the first line
// (empty lines skipped) that contains "whois." gives the text from there to
// the end of the line, without trailing white space (lines may end in CR LF).
// Anything after the name on that line stays part of it. The search is
// case-sensitive and stops at the first NUL byte. Empty when no line refers.
std::string find_referral(std::string_view response);

// The length (1 to 4) of the UTF-8 sequence at the start of `text` and the
// code point it encodes, when that sequence is UTF-8 as RFC 3629 defines
// it: shortest form only, no surrogates, nothing past U+10FFFF. 0 when
// `text` is empty or starts otherwise.
size_t strict_utf8_sequence(std::string_view text, char32_t& code);

// Text received from the network (whois answers, host names) as a wide
// string. Registries answer in UTF-8 or ISO-8859-1 whatever the local code
// page is, so valid UTF-8 is read as UTF-8 and anything else byte by byte as
// ISO-8859-1; no input turns into an empty text. Stops at the first NUL byte.
wxString wide_from_network_text(std::string_view bytes);
