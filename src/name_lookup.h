// Thread-safe name service calls: glibc keeps the results of gethostbyname
// and inet_ntoa in process-wide storage, and lookup threads run many at once.
#pragma once

#include <netinet/in.h>

#include <string>

// First IPv4 address of a host name (or of a dotted text) through
// getaddrinfo. False, leaving `address` as it was, when there is none.
bool resolve_ipv4(const char* name, in_addr& address);

// First IPv6 address of a host name through getaddrinfo; false when the
// name has none.
bool resolve_ipv6(const char* name, in6_addr& address);

// Reverse name of a dotted IPv4 text (or an IPv6 text, through ip6.arpa)
// through getnameinfo without flags, so an address without a registered
// name comes back as its text. True
// and `host_name` filled (at most 1,023 characters) on success; false, with
// `host_name` untouched, when the text is no address or the call fails.
bool reverse_lookup(const char* dotted, std::string& host_name);
