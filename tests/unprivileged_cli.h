// pathfinch-cli as a user without rights (nobody, no capabilities), beside
// a copy of pathfinch-probe that holds CAP_NET_RAW as a file capability:
// the way a user without root traces, every probe through the helper. The
// copies live in a directory of their own, removed with the object.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "cli_run.h"
#include "testbed.h"

class unprivileged_cli {
public:
    unprivileged_cli()
    {
        char place[] = "/tmp/pathfinch-nobody.XXXXXX";
        if (mkdtemp(place) == nullptr) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = place;
        const std::string helper = dir_ + "/pathfinch-probe";
        if (chmod(dir_.c_str(), 0755) != 0 || !cli_run::copy_file(PF_CLI_PATH, dir_ + "/pathfinch-cli") ||
            !cli_run::copy_file(PF_PROBE_HELPER, helper))
            error_ = "could not copy the programs to " + dir_;
        else if (run_command("setcap cap_net_raw=ep " + shell_quote(helper) + " 2>&1").status != 0)
            error_ = "setcap failed on " + helper;
    }

    ~unprivileged_cli()
    {
        if (!dir_.empty()) run_command("rm -rf " + shell_quote(dir_));
    }

    unprivileged_cli(const unprivileged_cli&) = delete;
    unprivileged_cli& operator=(const unprivileged_cli&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The command that starts the copy of pathfinch-cli as nobody.
    std::string command() const
    {
        return "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all " +
               shell_quote(dir_ + "/pathfinch-cli");
    }

private:
    std::string dir_;
    std::string error_;
};
