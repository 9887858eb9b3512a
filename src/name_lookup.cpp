/*
 * Both forward lookups walk the resolver's list for one address family and copy out the first
 * usable entry, while the reverse lookup parses its text as IPv4, then IPv6, before asking for the
 * name.
 */
#include "name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

bool resolve_ipv4(const char* name, in_addr& address)
{
    if (name == nullptr || *name == '\0') return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next) {
        // The length is checked before the cast, so a short entry is skipped rather than read past
        // its end.
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        ok = true;
    }
    // The address was copied out, so nothing points into the list any more.
    freeaddrinfo(found);
    return ok;
}

bool resolve_ipv6(const char* name, in6_addr& address)
{
    if (name == nullptr || *name == '\0') return false;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET6 || entry->ai_addrlen < sizeof(sockaddr_in6)) continue;
        address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

bool reverse_lookup(const char* dotted, std::string& host_name)
{
    if (dotted == nullptr) return false;
    sockaddr_storage peer{};
    socklen_t length = 0;
    // Both pointers overlay one zeroed buffer, large enough for either family; the parse that
    // succeeds sets family and length. A host name or a shortened text such as "10.1" fails both.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (inet_pton(AF_INET, dotted, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, dotted, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        return false;
    }
    char host[1024];
    char service[20];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, service,
                    sizeof service, 0) != 0)
        return false;
    host[sizeof host - 1] = '\0';
    host_name = host;
    return true;
}
