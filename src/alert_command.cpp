/*
 * Starts shell commands with posix_spawn and keeps a record of each child until waitpid has reaped
 * it. run adds the record; poll has to be called regularly, because reaping and the time limit
 * happen only there. The destructor polls with time 0, which reaps but never kills.
 */
#include "alert_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

bool alert_variable(const char* entry)
{
    // The lengths count the "=", so a longer name with the same beginning is kept.
    return std::strncmp(entry, "PATHFINCH_ALERT=", 16) == 0 ||
           std::strncmp(entry, "PATHFINCH_TARGET=", 17) == 0 ||
           std::strncmp(entry, "PATHFINCH_HOP=", 14) == 0;
}

}  // namespace

alert_command::~alert_command()
{
    // Commands still running keep running; those that ended are reaped.
    poll(0);
}

bool alert_command::run(const std::string& alert, const std::string& target, int hop,
                        double now_s, std::string& error)
{
    std::vector<std::string> added = {"PATHFINCH_ALERT=" + alert, "PATHFINCH_TARGET=" + target,
                                      "PATHFINCH_HOP=" + (hop > 0 ? std::to_string(hop) : "")};
    std::vector<char*> environment;
    // Inherited alert variables are dropped so that each name appears once, with this alert's
    // value.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!alert_variable(*entry)) environment.push_back(*entry);
    // These pointers lead into `added`, which must stay unchanged until the spawn.
    for (std::string& entry : added) environment.push_back(entry.data());
    environment.push_back(nullptr);

    std::string shell = "/bin/sh", dash_c = "-c", command = command_;
    char* argv[] = {shell.data(), dash_c.data(), command.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a kill reaches what the shell started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // The error number is returned, not left in errno. A mistyped command still counts as started,
    // since the shell itself runs.
    const int failed = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environment.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = std::string("could not run the alert command: ") + std::strerror(failed);
        return false;
    }
    running_.push_back({pid, now_s, false});
    return true;
}

void alert_command::poll(double now_s)
{
    for (auto c = running_.begin(); c != running_.end();) {
        int status = 0;
        if (waitpid(c->pid, &status, WNOHANG) == c->pid) {
            c = running_.erase(c);
            continue;
        }
        if (!c->killed && now_s > 0 && now_s - c->started_s >= command_seconds) {
            // The negative pid addresses the whole group. The record stays until a later poll
            // reaps the child.
            kill(-c->pid, SIGKILL);
            c->killed = true;
        }
        ++c;
    }
}
