// A namespaced test network (client, chain of routers, destination) built
// by tests/testbed.sh and removed when the object goes, also when the test
// fails. Link a test with pf_use_testbed(target) from tests/cmake/engine.cmake.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bed_env.h"

struct testbed_options {
    int routers = 5;
    int delay_ms = 0;       // > 0: every link is a TAP pair with this one-way delay
    bool port_open = true;  // a listener on the destination's port 80
    bool port_filtered = false;  // port 80 drops TCP without an answer
    int service_port = 80;       // the port that port_open and port_filtered are about
    bool default_route = true;
    // Not empty: the client reaches the first router through a tunnel (TUN
    // devices and a forwarder) whose client end shows this hardware type:
    // "none" (libpcap's RAW), "ppp" (LINUX_SLL) or "fddi" (see testbed.sh).
    std::string tun_type;
    // Every link also carries IPv6 (2001:db8:0:i::/64); the *6 values.
    bool ipv6 = false;
    // With ipv6: the client has no IPv4 address or route at all.
    bool ipv6_only = false;
    int silent_router = 0;       // > 0: this router sends no time exceeded
    int unreachable_router = 0;  // > 0: this router refuses the destination's
                                 // packets (host / address unreachable)
    // > 0: this router runs a transparent proxy for TCP to service_port (a
    // redirect to a listener of its own), answering in the destination's name.
    int proxy_router = 0;
    // Two diamonds of equal-cost paths balanced per flow instead of the
    // chain (tests/testbed_ecmp.sh); `routers` and the link options do not
    // apply; with ipv6 the diamonds carry IPv6 too (hops6, destination6).
    bool ecmp = false;
    // The routers keep the kernel's default IPv4 ICMP rate limit.
    bool default_icmp_limit = false;
    // With ecmp, "ROUTER:PCT": that branch router drops PCT % of what it
    // forwards towards the destination (lossy_branch() its address).
    std::string lossy_branch;
    // The routers append the interface information of the interface a
    // packet came in on to their errors; interfaces(), ifindexes() and
    // mtus() then give the truth per router.
    bool icmp_extensions = false;
    // > 0: the destination sends every UDP datagram to this port back.
    int udp_listener = 0;
    // > 0: this router drops UDP to port 443 that it would forward.
    int udp_drop_router = 0;
    // > 0: the link after this router carries at most narrow_mtu bytes
    // (the value "narrow_mtu"); mtu_black_hole: the router drops what it
    // says of larger packets.
    int narrow_link = 0;
    bool mtu_black_hole = false;
};

struct command_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string output;
};

// Runs a shell command line and returns its standard output.
inline command_result run_command(const std::string& command_line)
{
    command_result result;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single-quoted for the shell.
inline std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class testbed {
public:
    explicit testbed(const testbed_options& options = {})
    {
        std::ostringstream command;
        command << shell_quote(PF_TESTBED_SCRIPT) << " up --routers " << options.routers
                << " --delay " << options.delay_ms << " --port "
                << (options.port_filtered ? "filtered" : options.port_open ? "open" : "closed")
                << " --service-port " << options.service_port
                << " --helper "
                << shell_quote(PF_TESTBED_HELPER) << " --owner " << getpid();
        if (!options.default_route)
            command << " --no-default-route";
        if (!options.tun_type.empty())
            command << " --tun-type " << options.tun_type;
        if (options.ipv6)
            command << (options.ipv6_only ? " --ipv6-only" : " --ipv6");
        if (options.silent_router > 0)
            command << " --silent-router " << options.silent_router;
        if (options.unreachable_router > 0)
            command << " --unreachable-router " << options.unreachable_router;
        if (options.proxy_router > 0)
            command << " --proxy-router " << options.proxy_router;
        if (options.ecmp)
            command << " --ecmp";
        if (options.default_icmp_limit)
            command << " --default-icmp-limit";
        if (!options.lossy_branch.empty())
            command << " --lossy-branch " << options.lossy_branch;
        if (options.icmp_extensions)
            command << " --icmp-extensions";
        if (options.udp_listener > 0)
            command << " --udp-listener " << options.udp_listener;
        if (options.udp_drop_router > 0)
            command << " --udp-drop-router " << options.udp_drop_router;
        if (options.narrow_link > 0)
            command << " --narrow-link " << options.narrow_link;
        if (options.mtu_black_hole)
            command << " --mtu-black-hole";
        command << " 2>&1";
        const command_result result = run_command(command.str());
        std::istringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values_[line.substr(0, equals)] = line.substr(equals + 1);
        }
        if (result.status != 0 || value("client").empty())
            error_ = result.output.empty() ? "testbed.sh up failed" : result.output;
    }

    ~testbed()
    {
        if (!value("name").empty())
            run_command(shell_quote(PF_TESTBED_SCRIPT) + " down " + value("name") + " 2>&1");
    }

    testbed(const testbed&) = delete;
    testbed& operator=(const testbed&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // name, client, client_if, client_address, gateway, gateway_mac,
    // destination, destination_name, destination_ns, routers, hops; with
    // ipv6 also client_address6, gateway6, gateway6_mac, destination6,
    // destination6_name (only an IPv6 address) and hops6.
    std::string value(const std::string& key) const
    {
        const auto found = values_.find(key);
        return found == values_.end() ? std::string() : found->second;
    }

    // Address each hop 1..N+1 answers from; the last is the destination.
    std::vector<std::string> hops() const
    {
        return words(value("hops"));
    }

    // The same over IPv6 (ipv6 beds only).
    std::vector<std::string> hops6() const { return words(value("hops6")); }

    // An ecmp bed: the namespaces of the two balancing routers, and the
    // destination's 16 extra addresses.
    std::vector<std::string> balancers() const { return words(value("balancers")); }
    std::vector<std::string> destinations() const { return words(value("destinations")); }
    std::string lossy_branch() const { return value("lossy_branch"); }

    // With icmp_extensions: each router's incoming interface, first hop first.
    std::vector<std::string> interfaces() const { return words(value("interfaces")); }
    std::vector<std::string> ifindexes() const { return words(value("ifindexes")); }
    std::vector<std::string> mtus() const { return words(value("mtus")); }

    // The routers' namespaces, first hop first.
    std::vector<std::string> routers() const { return words(value("routers")); }

    // Prefix that runs a command in the client's namespace, with its hosts
    // file and resolver settings.
    std::string in_client() const { return "ip netns exec " + value("client") + " "; }

private:
    std::map<std::string, std::string> values_;
    std::string error_;
};
