#include "public_address.h"

#include <memory>
#include <string>

#include <wx/protocol/protocol.h>
#include <wx/stream.h>
#include <wx/url.h>

namespace {

std::string read_body(wxInputStream& stream)
{
    std::string body;
    char buffer[4096];
    while (body.size() < url_text_max_bytes) {
        size_t want = std::min(sizeof buffer, url_text_max_bytes - body.size());
        stream.Read(buffer, want);
        size_t got = stream.LastRead();
        if (got == 0)
            break;
        body.append(buffer, got);
    }
    return body;
}

}  // namespace

wxString fetch_url_text(const wxString& url, long timeout_seconds)
{
    wxURL location(url);
    // A URL without a host parses, but asking for its stream trips an
    // assertion of the toolkit (a dialog, in the window).
    if (location.GetError() != wxURL_NOERR || location.GetServer().empty())
        return wxString();
    // The toolkit's default is a minute per wait; the window is not shown
    // until this returns.
    location.GetProtocol().SetTimeout(timeout_seconds);

    std::unique_ptr<wxInputStream> stream(location.GetInputStream());
    if (!stream || !stream->IsOk())
        return wxString();

    std::string body = read_body(*stream);
    wxString text = wxString::FromUTF8(body.data(), body.size());
    text.Trim(true).Trim(false);
    return text;
}
