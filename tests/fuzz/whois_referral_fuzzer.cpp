// Fuzz target for the referral search in a root server's answer and for
// the decoding of whois bytes into display text. The input is one answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fields.h"
#include "whois_text.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    const std::string_view before_nul = answer.substr(0, answer.find('\0'));

    // The referral is a server name for the next connection: it starts at
    // the first "whois." of what was received and runs to the end of that
    // line, without a line break, NUL or trailing blank.
    const std::string referral = find_referral(answer);
    const size_t first = before_nul.find("whois.");
    fuzz::require(referral.empty() == (first == std::string_view::npos));
    if (!referral.empty()) {
        fuzz::require(before_nul.substr(first).rfind(referral, 0) == 0);
        fuzz::require(referral.find_first_of(std::string("\n\0", 2)) == std::string::npos);
        fuzz::require(!is_space(referral.back()));
    }

    // Any bytes give a text, and only no bytes give none.
    const wxString text = fuzz::network_text(answer);
    fuzz::require(text.empty() == before_nul.empty());
    fuzz::require(text.length() <= before_nul.size());
    return 0;
}
