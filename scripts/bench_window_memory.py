"""The window's memory in all its processes (the window, WebKit's web and
network processes and whatever else runs under it) while it traces in
rounds with every page shown once: window_memory_bench under Xvfb in the
client's namespace, PSS from /proc/PID/smaps_rollup."""
import os
import subprocess


def children(pid):
    """Every process under pid, at any depth."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and brackets; the fields after it do not.
        fields = stat[stat.rfind(")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def kind_of(name):
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "other"


def measure(pid):
    """PSS in KiB per role: window, each web process, network, other."""
    rows = [("window", pss_kib(pid))]
    for child in children(pid):
        rows.append((kind_of(process_name(child)), pss_kib(child)))
    return rows


def window_memory(bed, build, seconds, fail):
    command = bed.in_client(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                             os.path.join(build, "window_memory_bench"), bed.destination,
                             str(seconds)])
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rows = None
    for line in process.stdout:
        if line.startswith("measure "):
            rows = measure(int(line.split()[1]))
    errors = process.stderr.read()
    process.wait()
    if rows is None:
        fail("window_memory_bench measured nothing (exit %d): %s" % (
            process.returncode, errors.strip()[-2000:]))
    mib = lambda kib: kib / 1024.0  # noqa: E731
    web = [kib for role, kib in rows if role == "web"]
    table = ["| process | PSS, MiB |", "|---|---|"]
    table += ["| %s | %.0f |" % (role, mib(kib)) for role, kib in rows if kib > 0]
    table.append("| **all** | **%.0f** |" % mib(sum(kib for _, kib in rows)))
    return "\n".join([
        "### The window's memory", "",
        "The window tracing the destination in rounds (Repeat, 1 s) with every page shown "
        "once, measured after %d s (`tests/window_memory_bench.cpp` under Xvfb); PSS of the "
        "window and of every process under it; %d web process%s:" % (
            seconds, len(web), "" if len(web) == 1 else "es"), ""] + table + [""])
