// Writing a file so that it is either the old one or the new one whole,
// whatever happens on the way: a temporary file beside it, written and
// synced, then renamed over it.
#pragma once

#include <string>

// False with a one-line message naming the file when it could not be written.
bool write_file_atomically(const std::string& path, const std::string& bytes, std::string& error);

// The whole file, up to `limit` bytes: false with a one-line message when it
// cannot be read or is larger.
bool read_file_limited(const std::string& path, size_t limit, std::string& bytes,
                       std::string& error);
