// pathfinch-cli's entry point: the options, what must hold before anything
// starts (rights to capture or the helper, the /metrics address, the CSV
// file), then the console application.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <wx/init.h>

#include "cli_app.h"
#include "cli_open.h"
#include "pathfinch.h"
#include "privileges_linux.h"
#include "prober_choice.h"

std::string rights_message(const std::string& fix)
{
    return "pathfinch-cli: capturing frames needs privileges: run as root, or once: " + fix;
}

void apply_options(pathfinch& engine, const cli_options& options)
{
    engine.set_lookups(options.lookups);
    engine.set_rounds(options.rounds, options.interval);
    engine.family = options.family;
    engine.set_port(options.port);
    engine.set_udp_port(options.udp_port);
    engine.set_max_pps(options.max_pps);
    engine.set_multipath(options.multipath);
    engine.set_path_mtu(options.path_mtu);
    engine.set_multipath_confidence(options.confidence);
}

int main(int argc, char** argv)
{
    cli_options options;
    std::string message;
    if (!parse_arguments(argc, argv, options, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(cli_help_text().c_str(), stdout);
        return 0;
    }
    if (!options.open_path.empty())
        return print_saved_trace(options);
    // libpcap's own text for this ("socket: Operation not permitted") does
    // not say what to do about it. Without the helper beside it, the program
    // captures itself.
    if (!may_capture_frames() && access(probe_helper_path().c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s\n", rights_message(privilege_fix_text()).c_str());
        return 2;
    }
    // Bound before anything is sent, so that an address in use ends the
    // program at once.
    std::unique_ptr<cli_metrics> metrics;
    if (options.metrics) {
        std::string error;
        if (!(metrics = start_metrics(options, error))) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    // The probe helper, when one is used, starts now and gets ready while
    // the rest of this program starts.
    std::unique_ptr<prober> probes = make_prober(options.helper);
    FILE* csv_file = nullptr;
    if (!options.csv_path.empty() &&
        (csv_file = std::fopen(options.csv_path.c_str(), "wb")) == nullptr) {
        std::fprintf(stderr, "pathfinch-cli: could not write %s: %s\n", options.csv_path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    wxApp::SetInstance(make_cli_app(options, csv_file, std::move(probes), std::move(metrics)));
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    return wxEntry(wx_argc, wx_argv);
}
