/*
 * Picks the helper only if its file is executable; otherwise even a caller that asked for it gets
 * the in-process prober.
 */
#include "prober_choice.h"

#include <unistd.h>

#include "privileges_linux.h"
#include "helper_client.h"
#include "prober_pcap.h"

std::unique_ptr<prober> make_prober(bool helper)
{
    const std::string path = probe_helper_path();
    if ((helper || !may_capture_frames()) && access(path.c_str(), X_OK) == 0)
        return std::make_unique<helper_client>(path);
    auto own = std::make_unique<prober_pcap>();
    own->prepare_early();
    return own;
}
