// Checked reading of a saved trace's JSON fields (trace_file.cpp): each
// reader throws bad_file with the reason when a field is missing, of the
// wrong type, out of range or too long.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/string.h>

#include "hop_record.h"
#include "trace_file.h"

namespace trace_file_fields {

using json = nlohmann::ordered_json;

struct bad_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& reason);
// Only the named keys, each present, and `optional` more that were read.
void expect_keys(const json& j, std::initializer_list<const char*> keys, const char* what_it_is,
                 size_t optional = 0);
const json& field(const json& j, const char* key);
wxString text_of(const json& j, const char* key);
std::string plain_text_of(const json& j, const char* key);
int64_t whole_of(const json& j, const char* key, int64_t low, int64_t high);
double number_of(const json& j, const char* key, double low, double high);
bool flag_of(const json& j, const char* key);
// An address as the engine writes it: IPv4 dotted or IPv6 text, nothing
// else (it reaches rows and lines without escapes); empty when allowed.
wxString address_of(const json& j, const char* key, bool may_be_empty = false);
// A whole number in [0, high], or nothing for null.
std::optional<uint32_t> known_whole(const json& j, const char* key, int64_t high);
// The answer's interface and labels, each when saved; how many of the two.
size_t read_extensions(const json& j, hop_record& a);

}  // namespace trace_file_fields
