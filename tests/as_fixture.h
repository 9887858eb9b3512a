// A small AS table file for tests, made from CSV rows the way the build
// makes ip-asn.dat from the AS database.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "asn_table.h"

// The AS table of the bed of workflow_bed.sh: hop 2 (198.51.100.20) in one
// AS, hop 4 (198.51.100.40) and the destination (203.0.113.80) in another.
// The private ranges are in it too, and must not show.
constexpr const char* bed_as_table_csv =
    "10.0.0.0,10.255.255.255,64999,Private Ranges Must Not Show\n"
    "198.51.100.0,198.51.100.31,64500,\"Bed Transit, Inc.\"\n"
    "198.51.100.32,198.51.100.63,64501,Bed Access\n"
    "203.0.113.0,203.0.113.255,64501,Bed Access\n";

inline bool write_as_table(const std::string& path, std::string_view csv)
{
    asn_table_builder builder;
    std::vector<asn_csv_note> notes;
    builder.add_csv(csv, "fixture", notes);
    const std::string bytes = builder.file(notes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return notes.empty() && static_cast<bool>(out.flush());
}
