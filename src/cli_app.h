// pathfinch-cli's console application (cli.cpp) and what its entry point
// (cli_main.cpp) hands it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <wx/app.h>

#include "cli_metrics.h"
#include "cli_options.h"
#include "prober.h"

class pathfinch;

// The application that runs the trace the options ask for and reports it;
// it writes the CSV to csv_file when one is given.
wxAppConsole* make_cli_app(cli_options options, FILE* csv_file, std::unique_ptr<prober> probes,
                           std::unique_ptr<cli_metrics> metrics);

// The engine's settings that the options give.
void apply_options(pathfinch& engine, const cli_options& options);

// The one line that says how to get the rights to capture.
std::string rights_message(const std::string& fix);
