#include "helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wx/time.h>

#include "link_ipv6.h"
#include "link_linux.h"
#include "probe_protocol.h"
#include "probe_send_line.h"

namespace {

// The helper answers a request at once; ARP towards the gateway (three
// tries of a second) is the slowest thing it does.
constexpr int reply_timeout_ms = 10000;

bool write_all(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

}  // namespace

namespace {

struct spawned {
    pid_t pid = -1;
    int to_helper = -1;
    int from_helper = -1;
};

enum class spawn_result { started, no_pipe, no_process };

// Runs the helper at `path` with `environment` on two new pipes; system
// calls only. errno says why no process could be made.
spawn_result spawn(const char* path, char* const* environment, spawned& child)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return spawn_result::no_pipe;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return spawn_result::no_pipe;
    }
    // vfork: the client's pages are neither copied nor marked copy-on-write
    // for a child that only sets up its descriptors and runs the helper.
    const pid_t pid = vfork();
    if (pid == 0) {
        // The child: the pipe ends become its standard input and output.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Nothing else of this process reaches the helper.
        syscall(SYS_close_range, 3u, ~0u, 0u);
        char* const argv[] = {const_cast<char*>("pathfinch-probe"), nullptr};
        execve(path, argv, environment);
        _exit(127);
    }
    const int error = errno;
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        errno = error;
        return spawn_result::no_process;
    }
    child = {pid, in[1], out[0]};
    return spawn_result::started;
}

// The helper start_ahead() started, until a client adopts it. Constant
// initialisation: it is there before any constructor runs.
spawned ahead;
char ahead_path[4096];

}  // namespace

void helper_client::start_ahead(const char* helper_path, char* const* environment)
{
    if (ahead.pid > 0 || std::strlen(helper_path) >= sizeof ahead_path) return;
    std::strcpy(ahead_path, helper_path);
    if (spawn(helper_path, environment, ahead) != spawn_result::started) ahead = spawned{};
}

// The helper starts at once, unless it was started ahead: while the client
// loads and sets up the rest, it finds its device and opens its capture,
// ready for the first trace. A start that fails is tried again, and
// logged, by prepare().
helper_client::helper_client(std::string helper_path) : path_(std::move(helper_path))
{
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ahead.pid > 0 && path_ == ahead_path) {
        child_ = ahead.pid;
        to_helper_ = ahead.to_helper;
        from_helper_ = ahead.from_helper;
        ahead = spawned{};
        return;
    }
    start([](const wxString&) {});
}

// Not waited for: the helper ends by itself once its pipe closes, and its
// capture's release (the kernel's wait for its packet sockets) need not
// hold up the client's exit.
helper_client::~helper_client()
{
    stop_child(false);
    if (wake_ >= 0) close(wake_);
}

bool helper_client::start(const log_sink& log)
{
    spawned child;
    switch (spawn(path_.c_str(), environ, child)) {
    case spawn_result::started: break;
    case spawn_result::no_pipe: return false;
    case spawn_result::no_process:
        log(wxString("Could not start the probe helper : ") + wxString(std::strerror(errno)));
        return false;
    }
    child_ = child.pid;
    to_helper_ = child.to_helper;
    from_helper_ = child.from_helper;
    pending_.clear();
    answers_.clear();
    return true;
}

namespace {

// Reaps `child` if it ends within about `ms` milliseconds.
bool reaped_within(pid_t child, int ms, int& status)
{
    for (int i = 0; i <= ms; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        if (i < ms) usleep(1000);
    }
    return false;
}

}  // namespace

void helper_client::stop_child(bool wait)
{
    if (to_helper_ >= 0) close(to_helper_);
    if (from_helper_ >= 0) close(from_helper_);
    to_helper_ = from_helper_ = -1;
    if (child_ > 0 && !wait) {
        int status = 0;
        waitpid(child_, &status, WNOHANG);
    } else if (child_ > 0) {
        // It ends when its input closes; one that hangs is not waited for.
        int status = 0;
        if (!reaped_within(child_, 100, status)) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
        }
    }
    child_ = -1;
}

void helper_client::helper_ended(const log_sink& log)
{
    int status = 0;
    std::string how = "its pipe closed";
    // A process that dies closes its pipes a moment before it can be
    // reaped: without the wait, a killed helper would read as a closed pipe.
    if (child_ > 0 && reaped_within(child_, 100, status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            how = "it could not be run: " + path_;
        else if (WIFEXITED(status))
            how = "exit status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            how = "signal " + std::to_string(WTERMSIG(status));
        child_ = -1;
    }
    log(wxString("The probe helper ended : ") + wxString::FromUTF8(how.c_str()));
    stop_child();
}

helper_client::line_result helper_client::read_line(std::string& line, int timeout_ms,
                                                   bool interruptible)
{
    const int64_t deadline = (steady_us() / 1000) + timeout_ms;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line_result::line;
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            wait = static_cast<int>(deadline - (steady_us() / 1000));
            if (wait <= 0) return line_result::timed_out;
        }
        pollfd fds[2] = {{from_helper_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, interruptible ? 2 : 1, wait) < 0) {
            if (errno == EINTR) continue;
            return line_result::ended;
        }
        if (interruptible && (fds[1].revents & POLLIN)) {
            uint64_t count;
            if (read(wake_, &count, sizeof count) < 0) count = 0;
            return line_result::interrupted;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char chunk[4096];
        const ssize_t n = read(from_helper_, chunk, sizeof chunk);
        if (n > 0) pending_.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) return line_result::ended;
    }
}

// Log lines go to the log; answers wait for receive(). True for a line that
// was neither.
bool helper_client::handle_line(const std::string& line, const log_sink& log)
{
    std::string rest;
    switch (classify_helper_line(line, rest)) {
    case helper_line_kind::log: log(wxString::FromUTF8(rest.c_str())); return false;
    case helper_line_kind::answer: answers_.push_back(std::move(rest)); return false;
    case helper_line_kind::error:
    case helper_line_kind::reply: break;
    }
    return true;
}

bool helper_client::request(const probe_request& sent, std::string& reply, const log_sink& log,
                            const std::string& also)
{
    return request_text(request_line(sent) + also, sent.kind, reply, log);
}

bool helper_client::request_text(const std::string& lines, probe_request_kind kind,
                                 std::string& reply, const log_sink& log)
{
    if (child_ <= 0 || !write_all(to_helper_, lines)) {
        helper_ended(log);
        return false;
    }
    return await_reply(kind, reply, log);
}

bool helper_client::await_reply(probe_request_kind kind, std::string& reply, const log_sink& log)
{
    std::string got;
    while (read_line(got, reply_timeout_ms, false) == line_result::line) {
        if (!handle_line(got, log)) continue;
        std::string refusal;
        if (classify_helper_line(got, refusal) == helper_line_kind::error) {
            log(wxString("The probe helper refused : ") + wxString::FromUTF8(refusal.c_str()));
            return false;
        }
        const std::string word = reply_word(kind);
        if (got.rfind(word, 0) == 0) {
            reply = got.substr(word.size());
            return true;
        }
    }
    helper_ended(log);
    return false;
}

bool helper_client::prepare(const log_sink& log)
{
    if (child_ <= 0 && !start(log)) return false;
    std::string reply;
    if (!request(probe_request{}, reply, log)) return false;
    const prepared_reply prepared = parse_prepared(reply);
    local_address_ = prepared.local_address;
    rights_fix_ = prepared.rights_fix;
    return prepared.ready;
}

bool helper_client::open(const ip_address& destination, uint16_t port, const log_sink& log)
{
    // A helper that ended (killed, or its device gone) is started again.
    if (child_ <= 0) {
        const log_sink quiet = [](const wxString&) {};
        if (!start(log) || !prepare(quiet)) return false;
        log("Probe helper started again");
    }
    untagged_ = true;
    added_targets_ = false;
    may_send_answer_.reset();
    probe_request open;
    open.kind = probe_request_kind::open;
    open.destination = destination;
    open.port = port;
    // The may-send question goes out with the open: the helper answers both
    // in one wake-up, and the trace's first probe waits for one round trip
    // less. Should the open fail, its answer is read and let go, log lines
    // and all: the trace asks no more.
    probe_request ask;
    ask.kind = probe_request_kind::may_send;
    std::string reply;
    may_send_asked_ = true;
    if (!request(open, reply, log, request_line(ask))) {
        let_go_of_may_send();
        return false;
    }
    const opened_reply opened = parse_opened(reply);
    source_address_ = opened.source_address.value_or(local_address_);
    if (!opened.opened) let_go_of_may_send();
    return opened.opened;
}

void helper_client::let_go_of_may_send()
{
    if (!may_send_asked_) return;
    may_send_asked_ = false;
    std::string reply;
    if (child_ > 0) await_reply(probe_request_kind::may_send, reply, [](const wxString&) {});
}

bool helper_client::may_send(const log_sink& log)
{
    std::string reply;
    if (may_send_answer_) {
        const bool answer = *may_send_answer_;
        may_send_answer_.reset();
        return answer;
    }
    if (may_send_asked_) {
        may_send_asked_ = false;
        return await_reply(probe_request_kind::may_send, reply, log) && parse_may_send(reply);
    }
    probe_request ask;
    ask.kind = probe_request_kind::may_send;
    return request(ask, reply, log) && parse_may_send(reply);
}

// A list goes as one send line, or as several when it is longer than a
// line takes, each answered "sent"; the first refusal ends it.
void helper_client::send(const probe_list& list, const log_sink& log)
{
    if (list.probes.empty()) return;
    if (list.probes.size() > probe_list_limit) {
        log(wxString::Format("The probe helper sends at most %d probes at once : %d refused",
                             static_cast<int>(probe_list_limit), static_cast<int>(list.probes.size())));
        return;
    }
    tag_list(list);
    const std::optional<std::vector<std::string>> lines =
        send_lines(round_, list, request_line_limit);
    if (!lines) {
        log("The probe helper sends no probe outside its ranges : the list was refused");
        return;
    }
    std::string reply;
    for (const std::string& line : *lines)
        if (!request_text(line, probe_request_kind::send, reply, log)) return;
}

bool helper_client::receive(int64_t deadline_us, const answer_sink& on_answer,
                            const log_sink& log)
{
    for (;;) {
        while (!answers_.empty()) {
            const std::optional<helper_answer> parsed = parse_answer_line(answers_.front());
            answers_.pop_front();
            if (parsed && parsed->round == round_) on_answer(parsed->answer, parsed->capture_us);
        }
        if (child_ <= 0) return false;
        const int64_t left_ms = (deadline_us - steady_us()) / 1000;
        if (left_ms <= 0) return true;
        std::string line;
        switch (read_line(line, static_cast<int>(left_ms), true)) {
        case line_result::line: handle_line(line, log); break;
        case line_result::ended: helper_ended(log); return false;
        case line_result::timed_out:
        case line_result::interrupted: return true;
        }
    }
}

std::vector<own_network> helper_client::own_networks() const
{
    std::vector<own_network> networks;
    ::own_networks(networks);
    return networks;
}

bool helper_client::has_route(const ip_address& destination) const
{
    return ::has_route(destination);
}

void helper_client::interrupt()
{
    const uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
    }
}
