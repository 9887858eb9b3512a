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


def pss_kib(pid, field="Pss:"):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def file_pss_kib(pid):
    """The part of the PSS that maps files (the libraries): it shrinks as
    other processes on the machine map the same pages."""
    return pss_kib(pid, "Pss_File:")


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


def cpu_ticks(pid):
    """User and system time of the process so far, in clock ticks."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def web_processes(pid):
    return [child for child in children(pid) if kind_of(process_name(child)) == "web"]


def window_latency(bed, build, seconds, every, fail, interval="0.1 s"):
    """The window in Repeat at `interval` with the Latency page in view for
    `seconds`: every `every` seconds the PSS of the window, of its web
    process(es) and of all its processes, and the web process's share of one
    processor since the sample before."""
    import time
    command = bed.in_client(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                             os.path.join(build, "window_memory_bench"), bed.destination,
                             str(seconds), "--latency", interval])
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pid = None
    for line in process.stdout:
        if line.startswith("window "):
            pid = int(line.split()[1])
            break
    if pid is None:
        errors = process.stderr.read()
        process.wait()
        fail("window_memory_bench did not start (exit %d): %s" % (
            process.returncode, errors.strip()[-2000:]))
    hz = os.sysconf("SC_CLK_TCK")
    samples = []
    started = time.monotonic()
    last = {}
    next_at = started + every
    while process.poll() is None:
        now = time.monotonic()
        if now < next_at:
            time.sleep(min(1.0, next_at - now))
            continue
        next_at += every
        rows = measure(pid)
        if process.poll() is not None:
            break
        webs = web_processes(pid)
        shares = []
        for web in webs:
            ticks = cpu_ticks(web)
            if ticks is None:
                continue
            before = last.get(web)
            if before is not None:
                shares.append(100.0 * (ticks - before[0]) / hz / (now - before[1]))
            last[web] = (ticks, now)
        window_ticks = cpu_ticks(pid)
        window_share = None
        if window_ticks is not None and "window" in last:
            window_share = 100.0 * (window_ticks - last["window"][0]) / hz / (now - last["window"][1])
        if window_ticks is not None:
            last["window"] = (window_ticks, now)
        files = sum(file_pss_kib(p) for p in [pid] + children(pid))
        samples.append({
            "at": now - started,
            "files": files,
            "window": dict(rows).get("window", 0),
            "web": sum(kib for role, kib in rows if role == "web"),
            "all": sum(kib for _, kib in rows),
            "web_cpu": sum(shares) if shares else None,
            "window_cpu": window_share,
        })
    process.stdout.read()
    process.wait()
    if not samples:
        fail("the window ended before its first sample (exit %d): %s" % (
            process.returncode, process.stderr.read().strip()[-2000:]))
    mib = lambda kib: kib / 1024.0  # noqa: E731
    percent = lambda share: "-" if share is None else "%.1f" % share  # noqa: E731
    table = ["| after, min | window PSS, MiB | web process PSS, MiB | all, MiB | "
             "of which files, MiB | web process CPU, % of a core | window CPU, % |",
             "|---|---|---|---|---|---|---|"]
    for s in samples:
        table.append("| %.1f | %.0f | %.0f | %.0f | %.0f | %s | %s |" % (
            s["at"] / 60.0, mib(s["window"]), mib(s["web"]), mib(s["all"]), mib(s["files"]),
            percent(s["web_cpu"]), percent(s["window_cpu"])))
    highest = max(s["all"] for s in samples)
    under = sum(1 for s in samples if s["all"] < 350 * 1024)
    # Flat: the samples after the first third stay within the same range in
    # their first and second half (WebKit collects its garbage in steps, so
    # single samples go up and down).
    settled = samples[len(samples) // 3:] or samples
    halves = [settled[:max(1, len(settled) // 2)], settled[len(settled) // 2:] or settled]
    ranges = ["%.0f to %.0f" % (mib(min(s["all"] for s in h)), mib(max(s["all"] for s in h)))
              for h in halves]
    shares = [s["web_cpu"] for s in samples if s["web_cpu"] is not None]
    summary = [
        "",
        "All the window's processes: at most %.0f MiB, under 350 MiB in %d of %d samples (goal: "
        "under 350 MiB throughout); from %.1f min on, %s MiB in the first half of the time and %s "
        "MiB in the second (flat when the second is no higher). The web process's CPU: at most "
        "%s %% of one core, %s %% on average (goal: under 10 %%)." % (
            mib(highest), under, len(samples), settled[0]["at"] / 60.0, ranges[0], ranges[1],
            percent(max(shares)) if shares else "-",
            percent(sum(shares) / len(shares)) if shares else "-"),
    ]
    return "\n".join([
        "### The window over time, Latency page in view", "",
        "The window tracing the destination in Repeat at %s with the Latency page in view for "
        "%.0f min (`tests/window_memory_bench.cpp --latency` under Xvfb), sampled every %.0f s: "
        "PSS of the window, of its web process and of every process under it (and the part "
        "of that which maps files, the libraries, shared with every other process that maps "
        "them), and CPU shares over each interval:" % (interval, seconds / 60.0, every), ""] + table + summary + [""])
