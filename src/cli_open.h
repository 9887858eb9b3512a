// pathfinch-cli --open: a saved trace printed as the run printed it when it
// ended, without privileges and without sending anything.
#pragma once

#include "cli_options.h"

// The exit status: as the saved run's (0 reached, 1 not), or 2 with one
// line on standard error when the file cannot be read or is no trace file.
int print_saved_trace(const cli_options& options);
