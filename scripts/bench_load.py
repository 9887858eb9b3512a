"""Round-trip times on a busy machine: pathfinch-cli of the release and of the
sanitizer build, in process and through the probe helper, each run against
the client link's capture while the project's own heavy tests (the frame
flood and the test beds of the sanitizer build, `ctest -j2`) run beside it.
A time read from the clock before a probe leaves would grow by whatever
delay the process meets before the send; the kernel's stamps of the probe
and of its answer do not."""
import os
import signal
import statistics
import subprocess
import time

# The tests that loaded the machine when a sanitizer run's round-trip
# times first went wrong: the bed and flood tests, two at a time.
LOAD_TESTS = "netns|flood"


def start_load(load_build):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.Popen(
        ["ctest", "--test-dir", load_build, "-j2", "-R", LOAD_TESTS, "--repeat", "until-fail:50"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)


def stop_load(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def load_commands(programs, destination):
    commands = []
    for label, program in programs:
        for helper in ([], ["--helper"]):
            name = "pathfinch %s%s" % (label, " --helper" if helper else "")
            commands.append((name, [program] + helper + ["--no-lookup", "--format", "json",
                                                         destination]))
    return commands


def load_scenario(bed, programs, load_build, work, runs, run_round):
    """`programs`: (label, pathfinch-cli) pairs. Returns the Markdown table."""
    folder = os.path.join(work, "load")
    os.makedirs(folder, exist_ok=True)
    commands = load_commands(programs, bed.destination)
    load = start_load(load_build)
    loads = []
    try:
        time.sleep(5)  # the first tests build their beds
        raw = []
        for n in range(runs):
            loads.append(os.getloadavg()[0])
            raw.append(run_round(bed, None, "load", folder, n, commands))
    finally:
        stop_load(load)
    out = ["### Round-trip times on a busy machine", "",
           "pathfinch-cli while `ctest -j2 -R '%s'` runs in `%s`; %d runs each, load average "
           "%.1f to %.1f." % (LOAD_TESTS, load_build, runs, min(loads), max(loads)), "",
           "| tool | largest rtt error, ms | median rtt error, ms | rtts compared |",
           "|---|---|---|---|"]
    for name, _ in commands:
        pooled = [abs(e) for r in raw for e in r[name]["errors"]]
        out.append("| %s | %s | %s | %d (%d unmatched) |" % (
            name, "%.3f" % max(pooled) if pooled else "-",
            "%.3f" % statistics.median(pooled) if pooled else "-",
            len(pooled), sum(r[name]["unmatched"] for r in raw)))
    out.append("")
    return "\n".join(out)
