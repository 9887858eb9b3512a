// The HTTP server of pathfinch-cli --metrics (libmicrohttpd, on a thread
// of its own): GET /metrics answers the latest exposition text that the
// event loop published; every other path is 404, every other method 405.
// It listens on the one address it was given, nowhere else.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

class metrics_server {
public:
    metrics_server() = default;
    ~metrics_server();
    metrics_server(const metrics_server&) = delete;
    metrics_server& operator=(const metrics_server&) = delete;

    // Binds and starts serving; false with the reason in `error` (the
    // address in use, not this machine's, ...).
    bool start(const std::string& address, uint16_t port, bool ipv6, std::string& error);
    // Any thread: what /metrics answers from now on.
    void publish(std::string text);
    std::string page();

private:
    MHD_Daemon* daemon_ = nullptr;
    std::mutex lock_;
    std::string page_;
};
