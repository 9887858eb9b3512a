// Linked into every fuzz target and replay program: a toolkit assertion
// (for example a text that cannot be converted to UTF-8) only prints a
// message by default, which a fuzzer would not notice. Here it aborts, so
// that the input is kept as a finding.
#include <cstdio>
#include <cstdlib>

#include <wx/debug.h>
#include <wx/string.h>

namespace {

void abort_on_assert(const wxString& file, int line, const wxString& function,
                     const wxString& condition, const wxString& message)
{
    std::fprintf(stderr, "toolkit assertion %s failed in %s (%s:%d): %s\n",
                 static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(function.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(message.utf8_str()));
    std::abort();
}

const bool installed = [] {
    wxSetAssertHandler(abort_on_assert);
    return true;
}();

}  // namespace
