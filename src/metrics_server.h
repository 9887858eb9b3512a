// The HTTP server of pathfinch-cli --metrics (libmicrohttpd, polled with
// epoll on a thread of its own): GET /metrics answers the latest exposition
// text that the event loop published; every other path is 404, every other
// method 405. It listens on the one address it was given, nowhere else.
// Each connection carries one request and has a few seconds to send it
// (metrics_guard); TLS and basic authentication come from a web
// configuration file, when one is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "metrics_guard.h"
#include "web_config.h"

struct MHD_Daemon;
struct MHD_Connection;

class metrics_server {
public:
    explicit metrics_server(metrics_limits limits = {});
    ~metrics_server();
    metrics_server(const metrics_server&) = delete;
    metrics_server& operator=(const metrics_server&) = delete;

    // Binds and starts serving; false with the reason in `error` (the
    // address in use, not this machine's, a key the TLS library refuses...).
    bool start(const std::string& address, uint16_t port, bool ipv6, const web_config& web,
               std::string& error);
    // Any thread: what /metrics answers from now on.
    void publish(std::string text);
    std::shared_ptr<const std::string> page();
    // Any thread: the log lines about clients since the last call.
    std::vector<std::string> take_log();

    // The server thread's callbacks.
    void connection_opened(MHD_Connection* connection);
    void connection_closed(MHD_Connection* connection);
    int answer(MHD_Connection* connection, const char* url, const char* method);
    void library_message(const std::string& text);

private:
    void run();
    void close_sockets(const std::vector<int>& sockets);
    bool authorised(MHD_Connection* connection);
    bool start_daemon(int fd, bool ipv6, std::string& error);

    MHD_Daemon* daemon_ = nullptr;
    std::thread runner_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;  // page_ and log_
    std::shared_ptr<const std::string> page_;
    std::vector<std::string> log_;

    // The server thread's own.
    metrics_guard guard_;
    bool refusal_ = false;                     // the library refused a request
    std::vector<std::string> start_messages_;  // what it said while starting
    web_config web_;
    std::map<std::string, std::string> verified_;  // user, password that matched
};
