// The one HTTP request PathFinch makes: the public-address service, fetched
// once while the main window is built.
#pragma once

#include <wx/string.h>

// Longest body fetch_url_text keeps; a public address is a few bytes, and
// the window must not wait for an endless answer.
constexpr size_t url_text_max_bytes = 64 * 1024;

// Fetches a URL with wxURL and returns its body decoded as UTF-8 and trimmed
// of surrounding white space; empty on any failure (malformed URL, no
// connection, an HTTP error status, an empty body, a body that is not UTF-8).
// Every wait for the server gives up after timeout_seconds. Reports nothing
// itself. Call from the main thread only (the toolkit's sockets require it).
// With over_ipv6 the server's name is resolved to an IPv6 address (http
// URLs only).
wxString fetch_url_text(const wxString& url, long timeout_seconds = 10, bool over_ipv6 = false);

// This machine's public address from the public-address service: over IPv6
// when the machine has no IPv4 route but an IPv6 one, else over IPv4. Empty
// on any failure.
wxString fetch_public_address(long timeout_seconds = 10);
