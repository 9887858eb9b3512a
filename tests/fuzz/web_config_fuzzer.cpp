// Fuzz target for the web configuration file of --metrics. The input is
// the file's bytes; whatever they hold, the parser ends with a verdict, and
// a configuration it accepts names both TLS files or neither and only
// bcrypt hashes, each user once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "web_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    web_config config;
    std::string error;
    const bool ok = parse_web_config(text, "/etc/pathfinch", config, error);
    if (ok != error.empty())
        std::abort();
    if (!ok)
        return 0;
    if (config.cert_file.empty() != config.key_file.empty())
        std::abort();
    std::set<std::string> names;
    for (const auto& [name, hash] : config.users) {
        if (!is_bcrypt_hash(hash) || !names.insert(name).second)
            std::abort();
    }
    return 0;
}
