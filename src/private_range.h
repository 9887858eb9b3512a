#pragma once

// True when the dotted IPv4 text lies strictly inside 192.168.0.0/16,
// 172.16.0.0/12 or 10.0.0.0/8; the first and last address of each range
// are not counted as private. An IPv6 text is private in unique local
// fc00::/7, link-local fe80::/10, loopback ::1 and documentation
// 2001:db8::/32.
bool is_private_address(const char* dotted);
