"""scripts/bench's path MTU scenario: a chain of 4 routers whose link after
router 3 carries at most 1400 bytes (tests/testbed.sh --narrow-link 3),
once with router 3 saying so ("fragmentation needed", "packet too big")
and once with those messages dropped (--mtu-black-hole), over IPv4 and
IPv6. pathfinch-cli --mtu and tracepath on each: the MTU and hop found
against the bed's truth (1400, hop 4), the probes the client sent (its
link's capture; pathfinch's search alone from its JSON) and the wall time
(pathfinch's search alone from its Log line)."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from bench_measure import pcap_records

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRUTH_MTU = 1400
TRUTH_HOP = 4


class NarrowBed:
    def __init__(self, build, black_hole):
        command = [os.path.join(ROOT, "tests/testbed.sh"), "up", "--routers", "4", "--ipv6",
                   "--narrow-link", "3", "--helper", os.path.join(build, "testbed_helper"),
                   "--owner", str(os.getpid())] + (["--mtu-black-hole"] if black_hole else [])
        result = subprocess.run(command, capture_output=True, text=True)
        self.info = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
        self.name = self.info.get("name")
        if result.returncode != 0 or not self.name:
            self.down()
            raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        self.client = self.info["client"]

    def in_client(self, command):
        return ["ip", "netns", "exec", self.client] + command

    def down(self):
        if self.name:
            subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "down", self.name],
                           capture_output=True)
            self.name = None


def sent_frames(bed, command, work, label):
    """Runs command in the client with the client's outgoing frames
    captured; returns (result, frames sent, wall seconds)."""
    pcap = os.path.join(work, label + ".pcap")
    with open(pcap + ".log", "w") as log:
        tcpdump = subprocess.Popen(bed.in_client(
            ["tcpdump", "-n", "-i", "eth0", "-Q", "out", "-U", "--immediate-mode", "-s", "96",
             "-Z", "root", "-w", pcap]), stdout=subprocess.DEVNULL, stderr=log)
    for _ in range(3000):
        with open(pcap + ".log") as log:
            if "listening on" in log.read():
                break
        time.sleep(0.01)
    start = time.monotonic()
    result = subprocess.run(bed.in_client(command), capture_output=True, text=True, timeout=120)
    wall = time.monotonic() - start
    time.sleep(0.3)
    tcpdump.terminate()
    tcpdump.wait(timeout=10)
    frames = 0
    for _, frame in pcap_records(pcap):
        # IPv4 and IPv6 only: the neighbour traffic is no probe.
        if len(frame) > 14 and frame[12:14] in (b"\x08\x00", b"\x86\xdd") and \
                not (frame[12:14] == b"\x86\xdd" and len(frame) > 54 and frame[20] == 58 and
                     frame[54] in (133, 135, 136)):
            frames += 1
    return result, frames, wall


def run_pathfinch(bed, cli, destination, work, label):
    result, frames, wall = sent_frames(
        bed, [cli, "-v", "--no-lookup", "--mtu", "--format", "json", destination], work, label)
    try:
        found = json.loads(result.stdout).get("path_mtu") or {}
    except ValueError:
        found = {}
    took = re.search(r"Path MTU search : (\d+) probes in ([0-9.]+) s", result.stderr)
    return {"mtu": found.get("mtu"), "hop": found.get("hop"),
            "reported_by": found.get("reported_by"), "black_hole": found.get("black_hole"),
            "search_probes": found.get("probes"), "frames": frames, "wall_s": wall,
            "search_s": float(took.group(2)) if took else None}


def run_tracepath(bed, destination, ipv6, work, label):
    if shutil.which("tracepath") is None:
        return {"error": "not installed"}
    # The bed's path is 5 hops: beyond 8 a black hole would only cost tracepath
    # more seconds of "no reply".
    command = ["tracepath", "-n", "-m", "8"] + (["-6"] if ipv6 else ["-4"]) + [destination]
    result, frames, wall = sent_frames(bed, command, work, label)
    resume = re.search(r"Resume: pmtu (\d+)", result.stdout)
    # The hop whose line first shows the smaller pmtu.
    hop = None
    for line in result.stdout.splitlines():
        m = re.match(r"\s*(\d+):.*pmtu (\d+)", line)
        if m and int(m.group(2)) < 1500 and hop is None:
            hop = int(m.group(1))
    return {"mtu": int(resume.group(1)) if resume else None, "hop": hop, "frames": frames,
            "wall_s": wall}


def right(found):
    return "yes" if found.get("mtu") == TRUTH_MTU and found.get("hop") == TRUTH_HOP else "no"


def mtu_scenario(build, cli, runs=1):
    """Both beds, each family, `runs` runs of each tool; returns the Markdown."""
    work = tempfile.mkdtemp(prefix="pathfinch-mtu.")
    rows = []
    for black_hole in (False, True):
        bed = NarrowBed(build, black_hole)
        try:
            for ipv6 in (False, True):
                destination = bed.info["destination6" if ipv6 else "destination"]
                for run in range(runs):
                    label = "%s-%s-%d" % ("hole" if black_hole else "said",
                                          "v6" if ipv6 else "v4", run)
                    rows.append((black_hole, ipv6, "pathfinch-cli --mtu",
                                 run_pathfinch(bed, cli, destination, work, "pf-" + label)))
                    rows.append((black_hole, ipv6, "tracepath",
                                 run_tracepath(bed, destination, ipv6, work, "tp-" + label)))
        finally:
            bed.down()
    shutil.rmtree(work, True)
    lines = ["## Path MTU: a 1400-byte link after hop 3 (truth: MTU 1400, hop 4); %d run%s"
             % (runs, "" if runs == 1 else "s"), "",
             "| router 3 | family | tool | MTU | hop | right | black hole | frames sent "
             "(search probes) | time s (search) |",
             "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
    for black_hole, ipv6, tool, found in rows:
        if "error" in found:
            lines.append("| %s | %s | %s | %s |||||| " % (
                "silent" if black_hole else "says so", "IPv6" if ipv6 else "IPv4", tool,
                found["error"]))
            continue
        search = found.get("search_probes")
        search_s = found.get("search_s")
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %d%s | %.2f%s |" % (
            "silent" if black_hole else "says so", "IPv6" if ipv6 else "IPv4", tool,
            found.get("mtu"), found.get("hop"), right(found),
            found.get("black_hole", "-"), found["frames"],
            " (%d)" % search if search is not None else "", found["wall_s"],
            " (%.2f)" % search_s if search_s is not None else ""))
    return "\n".join(lines) + "\n"
