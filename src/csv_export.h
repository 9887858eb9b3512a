// The CSV file of a trace: one line per hop record, no header.
#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

#include "hop_record.h"

// One field as UTF-8. A value holding a comma, a double quote, CR or LF is
// put in double quotes with its quotes doubled (RFC 4180), so that it stays
// one field. A value starting with =, +, -, @, TAB or CR is quoted the same
// way with an apostrophe before it, so that a spreadsheet shows it as text
// instead of running it as a formula. Every other value is written as it is.
std::string csv_field(const wxString& value);

// The whole file, byte for byte: UTF-8 without a byte-order mark, one
// CR LF-terminated line per record (hop, address, host name, country code,
// city, owner, round-trip time with two decimals and a full stop whatever
// the user's locale), then one more CR LF.
std::string csv_text(const hop_record* records, std::size_t count);
