"""scripts/bench's UDP scenario: a chain of 4 routers, 5 ms each way on every
link (--delay 5), whose destination answers UDP on 443 (tests/testbed.sh
--udp-listener 443), IPv4.
pathfinch-cli without and with --udp 443 beside traceroute -U -p 443 -q 1:
the frames the client sent (its link's capture), the UDP frames among
them, and the wall time to the full path. --udp adds at most one probe per
TTL; the time to the full path should not move."""
import os
import shutil
import statistics
import subprocess
import tempfile

from bench_measure import pcap_records
from bench_mtu import sent_frames

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUTERS = 4


class UdpBed:
    def __init__(self, build):
        command = [os.path.join(ROOT, "tests/testbed.sh"), "up", "--routers", str(ROUTERS),
                   "--udp-listener", "443", "--delay", "5", "--helper", os.path.join(build, "testbed_helper"),
                   "--owner", str(os.getpid())]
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


def udp_frames(pcap):
    """The IPv4 UDP frames of a capture."""
    count = 0
    for _, frame in pcap_records(pcap):
        if len(frame) > 23 and frame[12:14] == b"\x08\x00" and frame[23] == 17:
            count += 1
    return count


def run(bed, command, work, label):
    result, frames, wall = sent_frames(bed, command, work, label)
    pcap = os.path.join(work, label + ".pcap")
    return {"status": result.returncode, "frames": frames, "udp": udp_frames(pcap), "wall_s": wall}


def udp_scenario(build, cli, runs=3):
    """`runs` runs of each tool on the bed; returns the Markdown."""
    work = tempfile.mkdtemp(prefix="pathfinch-udp.")
    destination = None
    tools = [("pathfinch-cli", lambda d: [cli, "--no-lookup", d]),
             ("pathfinch-cli --udp 443", lambda d: [cli, "--no-lookup", "--udp", "443", d]),
             ("pathfinch-cli --helper --udp 443",
              lambda d: [cli, "--helper", "--no-lookup", "--udp", "443", d])]
    if shutil.which("traceroute") is not None:
        tools.append(("traceroute -U -p 443 -q 1",
                      lambda d: ["traceroute", "-U", "-p", "443", "-q", "1", "-n", d]))
    found = {label: [] for label, _ in tools}
    bed = UdpBed(build)
    try:
        destination = bed.info["destination"]
        for n in range(runs):
            for i, (label, command) in enumerate(tools):
                found[label].append(run(bed, command(destination), work, "t%d-%d" % (i, n)))
    finally:
        bed.down()
    shutil.rmtree(work, True)
    lines = ["## UDP: %d routers, 5 ms a link, the destination answers UDP 443 (%d hops); %d run%s"
             % (ROUTERS, ROUTERS + 1, runs, "" if runs == 1 else "s"), "",
             "| tool | frames sent | UDP frames | time to the full path s (median) | failed |",
             "| --- | --- | --- | --- | --- |"]
    for label, _ in tools:
        rows = found[label]
        lines.append("| %s | %s | %s | %.3f | %d |" % (
            label, "/".join(str(r["frames"]) for r in rows),
            "/".join(str(r["udp"]) for r in rows),
            statistics.median(r["wall_s"] for r in rows),
            sum(1 for r in rows if r["status"] != 0)))
    return "\n".join(lines) + "\n"
