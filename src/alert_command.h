// The command of --alert-exec: run through /bin/sh for each alert with
// PATHFINCH_ALERT, PATHFINCH_TARGET and PATHFINCH_HOP in its environment,
// never waited for. Finished commands are reaped as the caller polls; one
// that runs longer than command_seconds is killed with its process group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class alert_command {
public:
    static constexpr double command_seconds = 10;

    explicit alert_command(std::string command) : command_(std::move(command)) {}
    ~alert_command();
    alert_command(const alert_command&) = delete;
    alert_command& operator=(const alert_command&) = delete;

    // Starts the command; false with a message when it could not start.
    // `hop` 0 leaves PATHFINCH_HOP empty. `now_s` on a steady clock.
    bool run(const std::string& alert, const std::string& target, int hop, double now_s,
             std::string& error);
    // Reaps the commands that ended and kills the ones past their time.
    void poll(double now_s);
    size_t running() const { return running_.size(); }

private:
    struct child {
        pid_t pid;
        double started_s;
        bool killed;
    };
    std::string command_;
    std::vector<child> running_;
};
