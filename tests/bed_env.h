// Small helpers for tests that run inside a test bed's namespaces, where the
// bed's values arrive as PF_BED_<KEY> environment variables.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The value of PF_BED_<key>, or empty.
inline std::string bed_env(const char* key)
{
    const char* value = std::getenv((std::string("PF_BED_") + key).c_str());
    return value != nullptr ? value : "";
}

// White-space-separated words of a text.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}
