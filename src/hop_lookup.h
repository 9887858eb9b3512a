// The lookup of one hop address: "Private Network" for a private address;
// otherwise its reverse name, its whois text and the network owner found in
// that text. Blocking; runs on a lookup thread of the engine's pool.
#pragma once

#include <atomic>

#include <wx/string.h>

#include "hop_record.h"

// A record of kind 2 for `address`. When `cancelled` is set during the
// lookup, it ends early and the record is incomplete.
hop_record look_up_hop(const wxString& address, const std::atomic<bool>* cancelled = nullptr);
