// Whois over TCP port 43: one exchange per server, and the two-step query
// (root server, then the registry it refers to). Progress goes to standard
// output and failures to standard error, through the diagnostic sink;
// nothing reaches the Log page.
#pragma once

#include <atomic>
#include <string>

// Sends "<query>\r\n" to `server` and reads the answer until the server
// closes, a receive fails, settings::whois_max_bytes are kept (the rest is
// not read) or settings::whois_timeout_seconds pass without progress; what
// arrived is kept. Returns 0 when the exchange was carried out (`response`
// then holds what arrived, possibly nothing, also after a failed connect)
// and 1 when the server name does not resolve (`response` left as it was).
// A set `cancelled` flag ends the exchange within a tenth of a second,
// keeping what arrived.
int whois_fetch(const char* server, std::string& response, const char* query,
                const std::atomic<bool>* cancelled = nullptr);

// Whois text of a dotted IPv4 address: asks settings::whois_root_server and
// then the server its answer refers to. `result` becomes the referred
// server's answer (empty when that server does not resolve or answer), or
// "No whois data" when the root answer refers nowhere.
// When `cancelled` is set, the query ends early with `result` as it was.
void whois_query(const char* address, std::string& result,
                 const std::atomic<bool>* cancelled = nullptr);
