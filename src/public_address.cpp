#include "public_address.h"

#include <memory>
#include <string>

#include "link_ipv6.h"
#include "link_linux.h"
#include "settings.h"

#include <wx/protocol/http.h>
#include <wx/protocol/protocol.h>
#include <wx/socket.h>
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

// The parts of "http://HOST[:PORT][/PATH]" that a request over IPv6 needs;
// HOST is a name or a bracketed IPv6 literal.
struct http_target {
    wxString authority;  // HOST[:PORT] as written, for the Host header
    wxString host;
    wxString port = "80";
    wxString path = "/";
};

bool split_http_url(const wxString& url, http_target& target)
{
    wxString rest;
    if (!url.StartsWith("http://", &rest)) return false;
    const size_t slash = rest.find('/');
    target.authority = rest.substr(0, slash);
    if (slash != wxString::npos) target.path = rest.substr(slash);
    wxString after_host;
    if (target.authority.StartsWith("[")) {
        const size_t close = target.authority.find(']');
        if (close == wxString::npos) return false;
        target.host = target.authority.substr(1, close - 1);
        after_host = target.authority.substr(close + 1);
    } else {
        const size_t colon = target.authority.find(':');
        target.host = target.authority.substr(0, colon);
        if (colon != wxString::npos) after_host = target.authority.substr(colon);
    }
    if (!after_host.empty() && !after_host.StartsWith(":", &target.port)) return false;
    unsigned long port = 0;
    return !target.host.empty() && target.port.ToULong(&port) && port > 0 && port <= 65535;
}

// wxURL connects over IPv4 only, and does not parse an IPv6 literal: over
// IPv6 the HTTP client is given the server's IPv6 address itself, and the
// Host header that wxURL would send.
wxInputStream* open_over_ipv6(const wxString& url, wxHTTP& http)
{
    http_target target;
    wxIPV6address address;
    if (!split_http_url(url, target) || !address.Hostname(target.host) ||
        !address.Service(target.port))
        return nullptr;
    http.SetHeader("Host", target.authority);
    if (!http.Connect(address)) return nullptr;
    return http.GetInputStream(target.path);
}

// A URL without a host parses, but asking for its stream trips an assertion
// of the toolkit (a dialog, in the window).
wxInputStream* open_over_ipv4(wxURL& location, long timeout_seconds)
{
    if (location.GetError() != wxURL_NOERR || location.GetServer().empty()) return nullptr;
    location.GetProtocol().SetTimeout(timeout_seconds);
    return location.GetInputStream();
}

}  // namespace

wxString fetch_url_text(const wxString& url, long timeout_seconds, bool over_ipv6)
{
    wxURL location(url);
    wxHTTP http6;
    // The toolkit's default is a minute per wait; the window is not shown
    // until this returns.
    http6.SetTimeout(timeout_seconds);
    // Goes before the client it reads from.
    std::unique_ptr<wxInputStream> stream(over_ipv6 ? open_over_ipv6(url, http6)
                                                    : open_over_ipv4(location, timeout_seconds));
    if (!stream || !stream->IsOk())
        return wxString();

    std::string body = read_body(*stream);
    wxString text = wxString::FromUTF8(body.data(), body.size());
    text.Trim(true).Trim(false);
    return text;
}

// Over IPv6 exactly when the engine starts from an IPv6 address: no IPv4
// route, but an IPv6 one.
wxString fetch_public_address(long timeout_seconds)
{
    char local[20] = {};
    ip_address local6;
    if (!find_local_address(local, sizeof local) && find_local_address6(local6))
        return fetch_url_text(settings::public_address_service6, timeout_seconds, true);
    return fetch_url_text(settings::public_address_service, timeout_seconds);
}
