// pathfinch-cli's very first code: the probe helper, when one will be
// used, is started before anything else this program does.
#include <unistd.h>

#include <cstring>
#include <string>

#include "helper_client.h"
#include "privileges_linux.h"

// A sanitizer build starts the helper from main, as make_prober does, after
// the sanitizer's own start.
#ifndef __SANITIZE_ADDRESS__
namespace {

// A probe helper takes longer to start than this program: when one will be
// used, it starts first of all, from the program's pre-initialisation
// function (the C library hands it argc, argv and the environment), before the shared
// libraries' constructors run, and loads while this program does. The
// client made later takes it over.
void start_helper_first(int argc, char** argv, char** environment)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        // Help and a saved trace send nothing.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--open") == 0)
            return;
        asked = asked || std::strcmp(argv[i], "--helper") == 0;
    }
    if (!asked && may_capture_frames()) return;
    const std::string path = probe_helper_path();
    if (access(path.c_str(), X_OK) == 0) helper_client::start_ahead(path.c_str(), environment);
}

__attribute__((section(".preinit_array"), used)) void (*const start_helper_first_entry)(
    int, char**, char**) = start_helper_first;

}  // namespace
#endif
