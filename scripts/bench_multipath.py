"""scripts/bench's discovery scenario: every equal-cost branch of the --ecmp
bed (tests/testbed.sh up --ecmp: diamonds of 2 and 3 branches balanced per
flow), found by pathfinch-cli --multipath, dublin-traceroute and scamper's
tracelb, on routers without an ICMP rate limit and again on routers that
keep the kernel's default. Per run and tool: the routers found against the
bed's own account of each hop, the probes the client's link saw (tcpdump),
and the whole process's wall time, the time to the full graph."""
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from bench_measure import ipv4, pcap_records

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLIENT_ADDRESS = "10.0.0.1"
PEER_TIMEOUT_S = 180
# Linux refills a router's ICMP burst of 6 at one answer a second: every
# tool starts on routers whose burst is whole again.
REFILL_PAUSE_S = 6.5


class EcmpBed:
    def __init__(self, build, default_limit):
        command = [os.path.join(ROOT, "tests/testbed.sh"), "up", "--ecmp", "--port", "open",
                   "--helper", os.path.join(build, "testbed_helper"),
                   "--owner", str(os.getpid())] + (["--default-icmp-limit"] if default_limit else [])
        result = subprocess.run(command, capture_output=True, text=True)
        self.info = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
        self.name = self.info.get("name")
        if result.returncode != 0 or not self.name:
            self.down()
            raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        self.client = self.info["client"]
        self.destination = self.info["destination"]
        # Per hop (1 and up) the addresses it answers from.
        self.truth = [set(hop.split("|")) for hop in self.info["hops"].split()]
        # The destination answers on these too; each is another draw of the
        # routers' flow hash, which is fixed for a boot.
        self.destinations = [self.destination] + self.info.get("destinations", "").split()

    def truth_for(self, destination):
        return self.truth[:-1] + [{destination}]

    def in_client(self, command):
        return ["ip", "netns", "exec", self.client] + command

    def down(self):
        if self.name:
            subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "down", self.name],
                           capture_output=True)
            self.name = None


# --- what each tool found: {hop: set of addresses} -----------------------------

def found_by_pathfinch(text, _work):
    doc = json.loads(text)
    found = {}
    for hop in doc.get("hops", []):
        for answer in hop.get("addresses", []):
            found.setdefault(int(hop["hop"]), set()).add(answer["address"])
    return found, doc.get("probes_sent")


def found_by_dublin(text, work):
    """dublin-traceroute writes trace.json into its working directory: per
    flow (destination port) the probes with their TTL and answer. Its
    printed lines ("== Flow ID 80 ==", "3    10.1.2.2 (...), ...") say the
    same when the file is missing."""
    found = {}
    path = os.path.join(work, "trace.json")
    if os.path.exists(path):
        with open(path) as f:
            flows = json.load(f).get("flows", {})
        for probes in flows.values():
            for probe in probes:
                received = probe.get("received") or {}
                source = (received.get("ip") or {}).get("src")
                if source:
                    found.setdefault(int(probe["sent"]["ip"]["ttl"]), set()).add(source)
        return found, None
    for line in text.splitlines():
        match = re.match(r"\s*(\d+)\s+(\d+\.\d+\.\d+\.\d+)\s", line)
        if match:
            found.setdefault(int(match.group(1)), set()).add(match.group(2))
    return found, None


def found_by_scamper(text, _work):
    """scamper -O json: one tracelb object whose nodes each list their links
    to the next hop's nodes, with the probes (and their TTL) that saw each
    link; the first node is at the first hop."""
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("{"):
            continue
        doc = json.loads(line)
        if doc.get("type") != "tracelb":
            continue
        nodes = doc.get("nodes", [])
        found = {}
        if nodes:
            found.setdefault(int(doc.get("firsthop", 1)), set()).add(nodes[0]["addr"])
        for node in nodes:
            for links in node.get("links", []):
                for link in links:
                    for probe in link.get("probes", []):
                        found.setdefault(int(probe["ttl"]), set()).add(link["addr"])
        return found, doc.get("probec")
    raise ValueError("no tracelb result")


def tools(cli, destination):
    return [
        ("pathfinch", [cli, "--multipath", "--no-lookup", "--format", "json", destination],
         found_by_pathfinch),
        # The rule at the former default, 95 %: what the stricter default costs.
        ("pathfinch --confidence 95", [cli, "--multipath", "--confidence", "95", "--no-lookup",
                                       "--format", "json", destination], found_by_pathfinch),
        ("dublin-traceroute", ["dublin-traceroute", destination, "--dport=80", "--npaths=20"],
         found_by_dublin),
        ("scamper tracelb", ["scamper", "-O", "json", "-c", "tracelb -P tcp-sport -d 80",
                             "-i", destination], found_by_scamper),
    ]


# --- the wire --------------------------------------------------------------------

def probes_on_wire(path):
    """Probes the client sent: TCP SYNs, UDP datagrams and echo requests
    (not the kernel's RSTs to answers of raw probes)."""
    count = 0
    for _, frame in pcap_records(path):
        packet = ipv4(frame)
        if packet is None:
            continue
        ip, ihl = packet
        if ip[12:16] != bytes(int(x) for x in CLIENT_ADDRESS.split(".")):
            continue
        transport = ip[ihl:]
        if ip[9] == 17 or (ip[9] == 1 and transport[:1] == b"\x08"):
            count += 1
        elif ip[9] == 6 and len(transport) > 13 and transport[13] & 0x12 == 0x02:
            count += 1
    return count


def score(found, truth):
    """Routers found at their hop, branches among them (hops of several
    routers), and addresses shown at a hop where the bed has no such router."""
    routers = branches = wrong = 0
    for hop, addresses in found.items():
        # Probes beyond the destination reach it too.
        expected = truth[min(hop, len(truth)) - 1] if hop >= 1 else set()
        wrong += len(addresses - expected)
    for hop, expected in enumerate(truth, 1):
        seen = found.get(hop, set()) & expected
        routers += len(seen)
        if len(expected) > 1:
            branches += len(seen)
    return routers, branches, wrong


def run_tool(bed, truth, name, command, parse, work, label, capture):
    start_capture, stop_capture = capture
    if shutil.which(command[0]) is None:
        return {"error": "not installed"}
    cwd = tempfile.mkdtemp(prefix="run.", dir=work)
    pcap = os.path.join(work, "%s-%s.pcap" % (label, name.replace(" ", "")))
    tcpdump = start_capture(bed, pcap)
    start = time.monotonic()
    try:
        result = subprocess.run(bed.in_client(command), capture_output=True, text=True, cwd=cwd,
                                timeout=PEER_TIMEOUT_S)
        seconds = time.monotonic() - start
    except subprocess.TimeoutExpired:
        return {"error": "no result within %d s" % PEER_TIMEOUT_S}
    finally:
        stop_capture(tcpdump)
    with open(pcap + ".txt", "w") as shown:
        shown.write(result.stdout + "\n--- stderr\n" + result.stderr)
    try:
        found, counted = parse(result.stdout, cwd)
    except (ValueError, KeyError, TypeError) as error:
        return {"error": "output not understood (exit %d: %s)" % (result.returncode, error)}
    if not found:
        last = (result.stderr.strip().splitlines() or [""])[-1]
        return {"error": "found nothing (exit %d: %s)" % (result.returncode, last)}
    routers, branches, wrong = score(found, truth)
    return {"routers": routers, "branches": branches, "wrong": wrong, "seconds": seconds,
            "wire": probes_on_wire(pcap), "counted": counted}


# --- figures ---------------------------------------------------------------------

def spread(values, form="%.0f"):
    if not values:
        return "-"
    return (form + " (" + form + "–" + form + ")") % (statistics.median(values), min(values),
                                                      max(values))


def bed_table(title, truth, runs, names):
    total_routers = sum(len(h) for h in truth)
    total_branches = sum(len(h) for h in truth if len(h) > 1)
    out = ["### " + title, "",
           "| tool | every branch found | branches found (of %d) | routers found (of %d) | "
           "addresses at a wrong hop | probes on the wire | probes it counted | "
           "whole process, s |" % (total_branches, total_routers),
           "|---|---|---|---|---|---|---|---|"]
    for name in names:
        done = [r[name] for r in runs if "error" not in r[name]]
        errors = sorted({r[name]["error"] for r in runs if "error" in r[name]})
        if not done:
            out.append("| %s | did not run: %s | | | | | | |" % (name, "; ".join(errors)))
            continue
        counted = [r["counted"] for r in done if r["counted"] is not None]
        out.append("| %s | %d of %d runs%s | %s | %s | %s | %s | %s | %s |" % (
            name, sum(1 for r in done if r["branches"] == total_branches), len(runs),
            " (%s)" % "; ".join(errors) if errors else "",
            spread([r["branches"] for r in done]), spread([r["routers"] for r in done]),
            spread([r["wrong"] for r in done]), spread([r["wire"] for r in done]),
            spread(counted) if counted else "-",
            spread([r["seconds"] for r in done], "%.2f")))
    return out


def goals(truth, runs, limited):
    total = sum(len(h) for h in truth if len(h) > 1)
    pf = [r["pathfinch"] for r in runs if "error" not in r["pathfinch"]]
    every = sum(1 for r in pf if r["branches"] == total)
    line = "PathFinch found every branch in %d of %d runs" % (every, len(runs))
    if not limited:
        line += "; took at most 1.0 s in %d and sent at most 150 probes in %d" % (
            sum(1 for r in pf if r["seconds"] <= 1.0), sum(1 for r in pf if r["wire"] <= 150))
    ahead = 0
    for r in runs:
        mine = r["pathfinch"]
        peers = [v for k, v in r.items() if not k.startswith("pathfinch")]
        if "error" in mine:
            continue
        if all("error" in p or (mine["branches"] >= p["branches"] and mine["wire"] < p["wire"]
                                and mine["seconds"] < p["seconds"]) for p in peers):
            ahead += 1
    return line + "; ahead of both peers on branches, probes and time in %d of %d." % (
        ahead, len(runs))


def multipath_scenario(build, cli, work, runs, capture):
    """Both beds, `runs` runs of every tool on each, taken in turn; returns
    the Markdown."""
    report = ["## Multipath discovery on the --ecmp bed; %d run%s" % (runs, "" if runs == 1 else "s"),
              "", "pathfinch-cli: `%s`; %d processors, load average %.1f at the start." % (
                  cli, os.cpu_count(), os.getloadavg()[0]), ""]
    # Apart from the other scenarios' captures (the matcher's rejected frames).
    work = os.path.join(work, "multipath")
    os.makedirs(work, exist_ok=True)
    for limited in (False, True):
        try:
            bed = EcmpBed(build, limited)
        except RuntimeError as error:
            report += ["bed not built: %s" % error, ""]
            continue
        try:
            label = "limited" if limited else "unlimited"
            names = [c[0] for c in tools(cli, bed.destination)]
            # The first frames through each link wait for ARP on both ends.
            subprocess.run(bed.in_client(["traceroute", "-T", "-p", "80", "-q", "1", "-n",
                                          bed.destination]), capture_output=True)
            results = []
            for n in range(runs):
                destination = bed.destinations[n % len(bed.destinations)]
                one = {}
                for name, command, parse in tools(cli, destination):
                    if limited:
                        time.sleep(REFILL_PAUSE_S)
                    one[name] = run_tool(bed, bed.truth_for(destination), name, command, parse,
                                         work, "%s-%d" % (label, n), capture)
                results.append(one)
            title = ("Routers with the kernel's default ICMP rate limit" if limited else
                     "Routers without an ICMP rate limit")
            report += bed_table(title, bed.truth, results, names)
            report += ["", goals(bed.truth, results, limited), ""]
            with open(os.path.join(work, "multipath-%s.json" % label), "w") as f:
                json.dump(results, f, indent=1)
        finally:
            bed.down()
        report.append("load average %.1f at the end of this bed." % os.getloadavg()[0])
        report.append("")
    report += rule_table(build, 2000 if runs == 1 else 20000)
    for leftover in glob.glob(os.path.join(work, "run.*")):
        shutil.rmtree(leftover, True)
    return "\n".join(report)


def rule_table(build, draws):
    """The stopping rule against many simulated flow hashes of the bed
    (discovery_miss_bench), at the former default and the default."""
    program = os.path.join(build, "discovery_miss_bench")
    if not os.access(program, os.X_OK):
        return ["discovery_miss_bench not in %s: no simulated figures." % build, ""]
    result = subprocess.run([program, "--draws", str(draws), "--confidence", "95",
                             "--confidence", "99.6"], capture_output=True, text=True)
    return ["### The stopping rule over %d simulated flow hashes of the bed" % draws, ""] + \
        result.stdout.splitlines() + [""]


# --- the stopping rule against fresh flow hashes -----------------------------------

def reseed(bed, rng):
    """A new flow hash on both balancing routers, as a new boot would draw."""
    for ns in bed.info.get("balancers", "").split():
        subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-qw",
                        "net.ipv4.fib_multipath_hash_seed=%d" % rng.randrange(1, 2 ** 32)],
                       check=True, capture_output=True)


def seeds_scenario(build, cli, draws, confidences, limited=False, seed=1):
    """pathfinch-cli --multipath at each confidence, `draws` times, each time
    after a fresh flow-hash seed on the balancers (the same seeds for every
    confidence): how often a branch was missed, the probes the discovery
    counted and the whole process's time. Returns the Markdown."""
    import random
    bed = EcmpBed(build, limited)
    total = sum(len(h) for h in bed.truth if len(h) > 1)
    rows = []
    try:
        subprocess.run(bed.in_client(["traceroute", "-T", "-p", "80", "-q", "1", "-n",
                                      bed.destination]), capture_output=True)
        for confidence in confidences:
            rng = random.Random(seed)
            missed, probes, seconds, failed = 0, [], [], 0
            for _ in range(draws):
                reseed(bed, rng)
                if limited:
                    time.sleep(REFILL_PAUSE_S)
                command = [cli, "--multipath", "--confidence", str(confidence), "--no-lookup",
                           "--format", "json", bed.destination]
                start = time.monotonic()
                result = subprocess.run(bed.in_client(command), capture_output=True, text=True,
                                        timeout=PEER_TIMEOUT_S)
                seconds.append(time.monotonic() - start)
                try:
                    found, counted = found_by_pathfinch(result.stdout, None)
                except ValueError:
                    failed += 1
                    continue
                _, branches, _ = score(found, bed.truth)
                missed += 1 if branches < total else 0
                probes.append(counted)
            rows.append("| %s %% | %d | %d (%.1f %%) | %s | %s |%s" % (
                confidence, draws, missed, 100.0 * missed / draws, spread(probes),
                spread(seconds, "%.3f"), " %d runs not understood" % failed if failed else ""))
    finally:
        bed.down()
    title = ("routers with the kernel's default ICMP rate limit" if limited else
             "routers without an ICMP rate limit")
    return "\n".join(["### A fresh flow-hash seed per run, %s" % title, "",
                      "| confidence per hop | runs | missed a branch | probes counted | "
                      "whole process, s |", "|---|---|---|---|---|"] + rows)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(description="Discovery's misses on the --ecmp bed, one "
                                     "fresh flow-hash seed per run (needs root).")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seeds", type=int, default=100, help="runs per confidence")
    parser.add_argument("--confidence", action="append", type=float)
    parser.add_argument("--default-icmp-limit", action="store_true")
    args = parser.parse_args()
    print(seeds_scenario(args.build, os.path.join(args.build, "pathfinch-cli"), args.seeds,
                         args.confidence or [95, 99.6], args.default_icmp_limit))
