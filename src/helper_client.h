// The prober that sends and captures through pathfinch-probe, the small
// helper beside the program that alone holds CAP_NET_RAW. The helper runs as
// a child process on a pipe, started as soon as the prober is made; one that
// ends is started again with the next trace.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "probe_protocol.h"
#include "prober.h"

class helper_client : public prober {
public:
    explicit helper_client(std::string helper_path);
    // Starts the helper at `helper_path` with `environment` for the
    // helper_client this process makes next, which takes it over. Made for a
    // program's very first code, before its libraries' constructors run
    // (`environ` is not set yet there): system calls only, and quiet (a
    // helper that did not start is started, and logged, as usual).
    static void start_ahead(const char* helper_path, char* const* environment);
    ~helper_client() override;

    helper_client(const helper_client&) = delete;
    helper_client& operator=(const helper_client&) = delete;

    bool prepare(const log_sink& log) override;
    std::string local_address() const override { return local_address_; }
    std::string source_address() const override { return source_address_; }
    std::string rights_fix() const override { return rights_fix_; }
    // Read here: the machine's addresses and routes need no rights.
    std::vector<own_network> own_networks() const override;
    bool has_route(const ip_address& destination) const override;
    bool open(const ip_address& destination, uint16_t port, const log_sink& log) override;
    bool may_send(const log_sink& log) override;
    void send(const probe_list& list, const log_sink& log) override;
    bool receive(int64_t deadline_us, const answer_sink& on_answer, const log_sink& log) override;
    void interrupt() override;
    // helper_client_targets.cpp: several targets beside the opened one.
    bool add_target(const ip_address& destination, uint16_t port, const log_sink& log) override;
    bool sends_flows() const override { return true; }
    bool sends_udp() const override { return true; }

private:
    bool start(const log_sink& log);
    // `wait`: reap the helper, killing one that does not end within 100 ms.
    void stop_child(bool wait = true);
    // Sends `sent` (and the request lines `also` in the same write) and
    // waits for its reply: the line after the reply word.
    bool request(const probe_request& sent, std::string& reply, const log_sink& log,
                 const std::string& also = std::string());
    // Writes `lines` (with their line ends) and waits for the reply to a
    // request of `kind`.
    bool request_text(const std::string& lines, probe_request_kind kind, std::string& reply,
                      const log_sink& log);
    // Reads up to the reply to a request of `kind` sent earlier.
    bool await_reply(probe_request_kind kind, std::string& reply, const log_sink& log);
    // Reads and drops the answer to the may-send question sent with an open
    // that failed.
    void let_go_of_may_send();
    // Reads the answer to the may-send question sent with the open, before
    // another request's reply, and keeps it for may_send().
    void take_may_send(const log_sink& log);
    // A one-shot burst, or the first round of the one target, takes a new
    // tag for the answers to name; the first list of any other trace takes
    // one as well, the later ones keep it.
    void tag_list(const probe_list& list);
    enum class line_result { line, timed_out, interrupted, ended };
    // Reads one line from the helper within timeout_ms (-1: no limit).
    line_result read_line(std::string& line, int timeout_ms, bool interruptible);
    bool handle_line(const std::string& line, const log_sink& log);
    void helper_ended(const log_sink& log);

    std::string path_;
    std::string local_address_;
    std::string source_address_;
    std::string rights_fix_;
    pid_t child_ = -1;
    int to_helper_ = -1;
    int from_helper_ = -1;
    int wake_ = -1;  // eventfd that interrupt() writes
    std::string pending_;
    // Answers that arrived while the client waited for another line.
    std::deque<std::string> answers_;
    uint32_t round_ = 0;
    bool may_send_asked_ = false;  // its answer not read yet
    bool untagged_ = false;  // opened, and no list of it took a tag yet
    bool added_targets_ = false;  // the trace has targets beside the opened one
    // The answer to the may-send question, read ahead of the question's own
    // turn (by a request that came between the open and it).
    std::optional<bool> may_send_answer_;
};
