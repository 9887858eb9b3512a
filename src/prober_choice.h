// Which prober a front end's engine gets: in-process libpcap when this
// process may capture (root, or a program given the rights), else the probe
// helper beside the executable.
#pragma once

#include <memory>
#include <string>

#include "privileges_linux.h"
#include "prober.h"

// `helper`: use the helper even when this process could capture itself.
// Either starts getting ready at once: the helper's process, or the
// in-process prober's address, device and capture on a thread of its own.
std::unique_ptr<prober> make_prober(bool helper = false);
