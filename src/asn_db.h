// The AS table file beside the program ("ip-asn.dat", made by the build
// from the AS database's CSV), mapped into memory once and searched in
// place; nothing is copied or sent anywhere.
#pragma once

#include <cstddef>

#include <wx/string.h>

#include "asn_table.h"
#include "hop_record.h"

class asn_db {
public:
    asn_db() = default;
    ~asn_db();
    asn_db(const asn_db&) = delete;
    asn_db& operator=(const asn_db&) = delete;

    // Maps the file; false, with a message, when it is missing or damaged
    // (lookups then find nothing).
    bool open(const wxString& path, wxString& error);
    bool is_open() const { return mapped_ != nullptr; }
    const asn_table& table() const { return table_; }

    // The AS of a dotted IPv4 or an IPv6 text: number 0 and no name when the
    // table holds no range for it.
    as_info lookup(const wxString& address) const;

private:
    void close();

    void* mapped_ = nullptr;
    size_t size_ = 0;
    asn_table table_;
};

// Where the program keeps its AS table: beside the executable in a build
// directory, in the shared data directory once installed.
wxString asn_file_path();
