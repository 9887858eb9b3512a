// A small HTTP server for tests, on a thread of its own. It answers every
// connection with one fixed response (or, when silent, accepts, reads the
// request and never answers) and keeps the requests it received.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class http_test_server {
public:
    // Binds address:port (IPv4 or IPv6); port 0 takes any free port. An empty response
    // (silent()) makes a server that accepts and never answers.
    http_test_server(const std::string& address, unsigned short port, std::string response);
    ~http_test_server();
    http_test_server(const http_test_server&) = delete;
    http_test_server& operator=(const http_test_server&) = delete;

    static std::string ok(const std::string& body);
    static std::string status(int code, const std::string& reason, const std::string& body);
    static std::string silent() { return std::string(); }

    bool listening() const { return listen_fd >= 0; }
    unsigned short port() const { return bound_port; }
    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(int fd);

    std::string response;
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};
    unsigned short bound_port = 0;
    std::vector<int> held;  // connections of a silent server, closed on stop
    mutable std::mutex lock;
    std::vector<std::string> received;
    std::thread worker;
};

// A loopback port on which nothing listens (bound, then released).
unsigned short unused_loopback_port();
