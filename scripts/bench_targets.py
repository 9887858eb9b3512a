"""pathfinch-cli with many targets in one process (scripts/bench --targets).

A bed of a client, 3 routers and a destination host that answers on
TARGETS addresses of its link; pathfinch-cli traces all of them in rounds
every second at the routers' default ICMP rate limit, and the same with one
target beside it. Measured from outside the program: its CPU time (user and
system, from wait4) over the run's wall time, per target; its resident
memory every second (VmRSS), its mean over the second and over the last
tenth of the rounds (until the trace thread ended), and the whole process's
peak, which includes writing the result; and from its JSON how many targets
knew their whole path at the end and the loss at the hops they share.
"""
import json
import os
import statistics
import subprocess
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUTERS = 3


def up(build):
    out = subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "up", "--routers", str(ROUTERS),
                          "--helper", os.path.join(build, "testbed_helper"),
                          "--owner", str(os.getpid())],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


# More targets than the destination's link holds are addresses of its
# loopback, which the routers' default routes reach.
LINK_TARGETS = 250


def addresses(count):
    if count <= LINK_TARGETS:
        return ["10.0.%d.%d" % (ROUTERS, 2 + i) for i in range(count)]
    return ["10.9.%d.%d" % (i // 250, 1 + i % 250) for i in range(count)]


def add_addresses(destination_ns, count):
    extra = addresses(count)[1:] if count <= LINK_TARGETS else addresses(count)
    device = "eth0" if count <= LINK_TARGETS else "lo"
    width = 24 if count <= LINK_TARGETS else 32
    batch = "".join("addr add %s/%d dev %s\n" % (a, width, device) for a in extra)
    subprocess.run(["ip", "-n", destination_ns, "-batch", "-"], input=batch, text=True, check=True)


def rounds_answered(trace):
    """Rounds in which the destination answered: its answers of both kinds,
    less those of rounds that sent both (the first, and all of them at
    intervals of 2 s and more)."""
    hops = trace.get("hops", [])
    if not trace.get("reached") or len(hops) < 2:
        return 0
    last = hops[-1]
    tcp, icmp = last.get("tcp", {}), last.get("icmp", {})
    rounds = trace.get("rounds", 0)
    both = max(0, tcp.get("sent", 0) + icmp.get("sent", 0) - rounds)
    return max(0, tcp.get("received", 0) + icmp.get("received", 0) - both)


def sample(pid):
    """VmRSS in KiB and the thread count of a running process, or None."""
    rss = threads = None
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
    except OSError:
        return None
    return (rss, threads) if rss is not None and threads is not None else None


def run_cli(cli, bed, targets, rounds, interval=None):
    """Runs pathfinch-cli, its output read as it comes (a reader that took
    only what the pipe holds once a second kept a large result, and the
    memory that made it, alive for minutes). Samples before the trace thread
    ended are the rounds'; those after, the writing of the result."""
    command = ["ip", "netns", "exec", bed["client"], cli, "--no-lookup", "--format", "json",
               "--rounds", str(rounds)] + (["--interval", "%g" % interval] if interval else []) + targets
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = []
    reader = threading.Thread(target=lambda: out.append(process.stdout.read()))
    reader.start()
    rss, after = [], []
    most_threads = 0
    while True:
        now = sample(process.pid)
        if now is not None:
            most_threads = max(most_threads, now[1])
            (after if after or now[1] < most_threads else rss).append(now[0])
        _, exit_status, usage = os.wait4(process.pid, os.WNOHANG)
        if _ != 0:
            break
        time.sleep(1.0)
    wall = time.monotonic() - started
    reader.join()
    text = out[0] if out else b""
    process.returncode = os.waitstatus_to_exitcode(exit_status)
    cpu = usage.ru_utime + usage.ru_stime
    return {"wall": wall, "cpu": cpu, "rss": rss, "after": after, "peak": usage.ru_maxrss,
            "json": json.loads(text) if text.strip() else {}, "status": process.returncode}


def summary(label, targets, result):
    traces = result["json"].get("traces", [result["json"]])
    complete = sum(1 for t in traces if t.get("reached") and len(t.get("hops", [])) >= ROUTERS + 2)
    shared_loss = []
    for trace in traces:
        for hop in trace.get("hops", [])[1:ROUTERS + 1]:
            for kind in ("tcp", "icmp"):
                if hop.get(kind, {}).get("sent", 0) > 0:
                    shared_loss.append(hop[kind]["loss_pct"])
    rss = result["rss"][:-1] or [0]
    tenth = max(1, len(rss) // 10)
    share = 100.0 * result["cpu"] / result["wall"]
    answered = [rounds_answered(t) for t in traces]
    rounds = max([t.get("rounds", 0) for t in traces] or [0])
    most = sum(1 for a in answered if rounds and a >= 0.8 * rounds)
    return ("| %s | %d | %.0f s | %.1f s | %.2f %% | %.3f %% | %d / %d | %d / %d (fewest %d of %d) | %.1f %% | %d / %d, %d KiB |" % (
        label, targets, result["wall"], result["cpu"], share, share / targets, complete, len(traces),
        most, len(traces), min(answered or [0]), rounds,
        max(shared_loss) if shared_loss else 0.0,
        statistics.mean(rss[tenth:2 * tenth]), statistics.mean(rss[-tenth:]), result["peak"]))


def memory_course(rss, after):
    """Resident memory at every tenth of the rounds (flat when nothing
    grows), then while the result was written."""
    rss = rss[:-1] or [0]
    tenth = max(1, len(rss) // 10)
    marks = ["%d s: %d KiB" % (i, rss[i]) for i in range(0, len(rss), tenth)]
    marks.append("last round, %d s: %d KiB" % (len(rss) - 1, rss[-1]))
    line = "Resident memory over the rounds: " + ", ".join(marks) + "."
    if after:
        line += " Writing the result: %d s, up to %d KiB." % (len(after), max(after))
    return line


def many_targets(build, cli, count, rounds, alone=True, interval=None):
    bed = up(build)
    try:
        add_addresses(bed["destination_ns"], count)
        for router in bed["routers"].split():
            subprocess.run(["ip", "netns", "exec", router, "sysctl", "-qw",
                            "net.ipv4.icmp_ratelimit=1000"], check=True)
        lines = ["| run | targets | wall | CPU | CPU share | per target | whole path known | destination answered in 80 % of rounds | worst loss at routers | RSS second / last tenth, peak |",
                 "|---|---|---|---|---|---|---|---|---|---|"]
        if alone:
            one = run_cli(cli, bed, addresses(1), rounds, interval)
            lines.append(summary("one target", 1, one))
        many = run_cli(cli, bed, addresses(count), rounds, interval)
        lines.append(summary("%d targets" % count, count, many))
        lines.append("")
        lines.append(memory_course(many["rss"], many["after"]))
        return "\n".join(lines)
    finally:
        subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "down", bed["name"]],
                       capture_output=True)
