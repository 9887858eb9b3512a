// A scripted whois server for tests, on a thread of its own, listening on
// address:43. For every connection it reads the query line and then plays
// its script: the answer in chunks with pauses, a large answer, nothing, or
// silence until it is stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class whois_test_server {
public:
    struct script {
        std::vector<std::string> chunks;          // sent in order, then the server closes
        std::chrono::milliseconds pause{0};       // between chunks
        size_t endless_bytes = 0;                 // instead of chunks: this many bytes of 'x'
        bool silent = false;                      // after the chunks: keep the connection, say nothing
        std::chrono::milliseconds delay{0};       // before the first chunk
    };

    whois_test_server(const std::string& address, script plan);
    ~whois_test_server();
    whois_test_server(const whois_test_server&) = delete;
    whois_test_server& operator=(const whois_test_server&) = delete;

    static script answer(std::string text) { return script{{std::move(text)}}; }

    bool listening() const { return listen_fd >= 0; }
    int connections() const { return accepted.load(); }
    std::vector<std::string> queries() const;
    // Bytes written before the client went away (for the endless answer).
    size_t bytes_sent() const { return sent.load(); }
    // Number of connections the server has finished with.
    int finished() const { return done.load(); }

private:
    void serve();
    void play(int fd);
    bool stopping() const;

    script plan;
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};
    std::atomic<int> accepted{0};
    std::atomic<int> done{0};
    std::atomic<size_t> sent{0};
    mutable std::mutex lock;
    std::vector<std::string> received;
    std::thread worker;
};

// A UDP sink on 127.0.0.1:53 that counts name queries and answers each with
// "no such name", so that a lookup of a name or address not in the hosts
// file fails at once.
class dns_sink {
public:
    dns_sink();
    ~dns_sink();
    dns_sink(const dns_sink&) = delete;
    dns_sink& operator=(const dns_sink&) = delete;
    bool listening() const { return fd >= 0; }
    int queries() const { return count.load(); }

private:
    void serve();
    int fd = -1;
    int stop_pipe[2] = {-1, -1};
    std::atomic<int> count{0};
    std::thread worker;
};
