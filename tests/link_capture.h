// tcpdump on the client's link (eth0, or tun0 behind a tunnel) of a test bed, from construction to stop(),
// into a pcap file with microsecond stamps that the test reads back.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "testbed.h"

inline std::string link_capture_file_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class link_capture {
public:
    // `stem` names the scratch files in /tmp (with this process's id).
    link_capture(const testbed& bed, const std::string& filter, const std::string& stem)
        : path_(scratch(stem, "link.pcap")), log_(scratch(stem, "tcpdump.log"))
    {
        const command_result started =
            run_command(bed.in_client() +
                        "tcpdump -n -i " + bed.value("client_if") + " -U --immediate-mode -s 200 -B 8192 -Z root "
                        "--time-stamp-precision=micro -w " +
                        path_ + " " + shell_quote(filter) + " >/dev/null 2>" + log_ + " & echo $!");
        pid_ = static_cast<pid_t>(std::atol(started.output.c_str()));
        for (int i = 0; i < 300 && !log_says("listening"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~link_capture()
    {
        stop();
        std::remove(path_.c_str());
        std::remove(log_.c_str());
    }
    link_capture(const link_capture&) = delete;
    link_capture& operator=(const link_capture&) = delete;

    // The capture file, complete.
    const std::string& stop()
    {
        if (pid_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(pid_, SIGINT);
            for (int i = 0; i < 300 && kill(pid_, 0) == 0 && !log_says("packets captured"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pid_ = 0;
        }
        return path_;
    }

    // What tcpdump said (its counts of captured and dropped frames).
    std::string log() const { return link_capture_file_text(log_); }

private:
    static std::string scratch(const std::string& stem, const std::string& name)
    {
        return "/tmp/pf-" + stem + "-" + std::to_string(getpid()) + "-" + name;
    }
    bool log_says(const char* text) const { return log().find(text) != std::string::npos; }

    std::string path_;
    std::string log_;
    pid_t pid_ = 0;
};
