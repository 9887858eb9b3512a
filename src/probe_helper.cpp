// pathfinch-probe: the only part of PathFinch that holds CAP_NET_RAW. It
// serves one client over its standard input and output (the requests and
// answers of probe_protocol.h), builds every frame itself from a request,
// never sends bytes the client supplies, and exits when the pipe closes.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link_linux.h"
#include "privileges_linux.h"
#include "probe_pacer.h"
#include "probe_protocol.h"
#include "prober_pcap.h"

namespace {

// At most this many one-shot bursts a second, whatever the client asks;
// every send line's probes draw on the probe budget as well (probe_pacer
// at max_probe_rate).
constexpr auto burst_spacing = std::chrono::milliseconds(10);

int last_capability()
{
    FILE* f = std::fopen("/proc/sys/kernel/cap_last_cap", "r");
    int last = 40;
    if (f != nullptr) {
        if (std::fscanf(f, "%d", &last) != 1) last = 40;
        std::fclose(f);
    }
    return last;
}

// No program started from here gains rights; of the capabilities only
// CAP_NET_RAW is kept, and only when the file gave it. The bounding set can
// be narrowed only with CAP_SETPCAP (as root); otherwise the file's own
// capabilities are all there is.
void keep_only_net_raw()
{
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const int last = last_capability();
    for (int cap = 0; cap <= last; ++cap)
        if (cap != CAP_NET_RAW) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const uint32_t net_raw = data[0].permitted & (1u << CAP_NET_RAW);
    __user_cap_data_struct kept[2] = {};
    kept[0].permitted = kept[0].effective = net_raw;
    syscall(SYS_capset, &header, kept);
}

class helper {
public:
    int run()
    {
        const int status = serve();
        let_client_go();
        return status;
    }

private:
    int serve()
    {
        warm_up();
        std::string pending;
        bool skipping = false;  // the rest of a line that was too long
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {probes_.capture_fd(), POLLIN, 0}};
            const nfds_t count = opened_ && fds[1].fd >= 0 ? 2 : 1;
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            if (count == 2 && (fds[1].revents & POLLIN) && !receive()) opened_ = false;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[4096];
                const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
                if (n == 0) return 0;
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    return 1;
                }
                pending.append(chunk, static_cast<size_t>(n));
                take_lines(pending, skipping);
            }
            if (broken_) return 1;
        }
    }

    // The client is done with us. What is left, releasing the capture and
    // the sending socket, waits on the kernel (a grace period for every
    // packet socket, milliseconds on a busy machine); the client's standard
    // error, which this process shares, need not wait for it, as whatever
    // reads that to its end (a pipe, a shell's $(...)) would. A sanitizer
    // build keeps it for the leak report it writes at exit.
    static void let_client_go()
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        dup2(null, STDOUT_FILENO);
#ifndef __SANITIZE_ADDRESS__
        dup2(null, STDERR_FILENO);
#endif
        close(null);
    }

    void take_lines(std::string& pending, bool& skipping)
    {
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            if (!skipping) handle(std::string_view(pending).substr(0, end));
            skipping = false;
            pending.erase(0, end + 1);
        }
        if (pending.size() > request_line_limit) {
            if (!skipping) write_line(error_line("request too long"));
            skipping = true;
            pending.clear();
        }
    }

    void handle(std::string_view line)
    {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string error;
        const std::optional<probe_request> request = parse_probe_request(line, error);
        if (!request) {
            write_line(error_line(error));
            return;
        }
        switch (request->kind) {
        case probe_request_kind::prepare: {
            // The first one hands over what the warm-up found, with its lines.
            const bool ready = probes_.prepare(log_);
            const std::string local = probes_.local_address();
            write_line(prepared_line(
                {ready, local, may_capture_frames() ? std::string() : privilege_fix_text()}));
            break;
        }
        case probe_request_kind::open: open(*request); break;
        case probe_request_kind::may_send:
            write_line(may_send_line(probes_.may_send(log_)));
            break;
        case probe_request_kind::add: add(*request); break;
        case probe_request_kind::send: send(*request); break;
        }
    }

    // Before the first request, on a thread of the prober's own: the local
    // address and the device, then the capture and the link, found while
    // the client is still starting. The first prepare request waits only
    // for the address and the device, and gets their log lines; a later one
    // (after the route changed) looks again.
    void warm_up() { probes_.prepare_early(); }

    // The engine's rule, with this machine's networks as they are now.
    bool refused(const ip_address& destination) const
    {
        return check_destination(destination, probes_.own_networks()) != refusal::none;
    }

    void open(const probe_request& request)
    {
        if (refused(request.destination)) {
            write_line(error_line("open: not a destination to send probes to"));
            return;
        }
        opened_ = probes_.open(request.destination, request.port, log_);
        destination_ = request.destination;
        targets_ = 1;
        write_line(opened_line(opened_, probes_.source_address()));
    }

    // A target beside the opened one: the prober refuses (logged) what it
    // cannot trace beside it.
    void add(const probe_request& request)
    {
        if (!opened_) {
            write_line(error_line("add: open a destination first"));
            return;
        }
        if (request.destination.v6 != destination_.v6) {
            write_line(error_line("add: targets are of the opened destination's family"));
            return;
        }
        if (targets_ >= target_limit) {
            write_line(error_line("add: at most " + std::to_string(target_limit) + " targets"));
            return;
        }
        if (refused(request.destination)) {
            write_line(error_line("add: not a destination to send probes to"));
            return;
        }
        const bool added = probes_.add_target(request.destination, request.port, log_);
        write_line(added_line(added ? targets_++ : 0));
    }

    // The probes of one send line, to the targets opened and added.
    void send(const probe_request& request)
    {
        if (!opened_) {
            write_line(error_line("send: open a destination first"));
            return;
        }
        for (const probe_id& probe : request.list.probes)
            if (probe.target >= targets_) {
                write_line(error_line("send: no such target"));
                return;
            }
        const auto now = std::chrono::steady_clock::now();
        const bool burst = request.list.matching == probe_matching::one_shot;
        if (burst && now - last_burst_ < burst_spacing) {
            write_line(error_line("send: at most 100 bursts a second"));
            return;
        }
        if (!spend(static_cast<int>(request.list.probes.size()))) {
            write_line(error_line("send: more probes a second than the helper sends"));
            return;
        }
        if (burst) last_burst_ = now;
        round_ = request.round;
        probes_.send(request.list, log_);
        write_line(sent_line());
    }

    // Takes `probes` from the budget, refilled at max_probe_rate a second.
    bool spend(int probes) { return budget_.try_take(probes, steady_us()); }

    // The answers of one wake-up cross the pipe in one write.
    bool receive()
    {
        std::string lines;
        const bool ok = probes_.receive_waiting(
            [this, &lines](const reply& answer, int64_t capture_us) {
                lines += answer_line(answer, round_, capture_us, std::llround(answer.rtt_ms * 1000.0));
            },
            log_);
        if (!lines.empty()) write_line(lines);
        return ok;
    }

    void write_line(const std::string& line)
    {
        size_t written = 0;
        while (written < line.size() && !broken_) {
            const ssize_t n = write(STDOUT_FILENO, line.data() + written, line.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR) broken_ = true;
        }
    }

    prober_pcap probes_;
    const prober::log_sink log_ = [this](const wxString& text) {
        write_line(log_line(text.utf8_string()));
    };
    bool opened_ = false;
    bool broken_ = false;
    ip_address destination_;
    uint32_t round_ = 0;
    std::chrono::steady_clock::time_point last_burst_{};
    int targets_ = 0;  // the opened one and those added beside it
    probe_pacer budget_{max_probe_rate, steady_us()};
};

}  // namespace

int main()
{
    // A client that went away shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    keep_only_net_raw();
    helper serving;
    return serving.run();
}
