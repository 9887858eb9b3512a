"""The /metrics endpoint under a crowd (scripts/bench --metrics-clients).

A bed of a client, one router and a destination; pathfinch-cli traces the
destination in rounds every second with --metrics on the client's loopback,
once over plain HTTP and once with TLS and basic authentication from a web
configuration file. tests/metrics_clients.py then holds 300 idle and 50
slow-header connections, sends junk (a 1 MiB request line, binary bytes, a
100 KiB header) for the whole run, scrapes once a second and makes 2000
quick requests one after another. Beside it, a sampler reads the page
every half second to see the rounds go on. A third run holds 700 idle
connections, more than the server keeps, so that the oldest make room for
new ones. Figures: scrapes answered and
answered within 1 s, the slowest and the median scrape, quick requests
answered and their rate, connections the server closed, the longest time
in which the probes counted did not grow, pathfinch-cli's CPU share, and
its log lines about clients.
"""
import base64
import json
import os
import re
import shutil
import ssl
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 19470
# Made with Python's crypt module (libxcrypt) from "s3cret", cost 10.
HASH = "$2b$10$jOzjH0Fly30X78erwPCnPe5v4doLlXzs3j/opebcim9oEdo/uny4e"


def up(build):
    out = subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "up", "--routers", "1",
                          "--helper", os.path.join(build, "testbed_helper"),
                          "--owner", str(os.getpid())],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def secure_files(work):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", work + "/key.pem", "-out", work + "/cert.pem"],
                   check=True, capture_output=True)
    with open(work + "/web.yml", "w") as f:
        f.write("tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n"
                "basic_auth_users:\n  prom: '%s'\n" % HASH)


def sampler(bed, secure, work, samples, stop):
    """In the client's namespace: the sum of the probes counted, twice a second."""
    code = (
        "import base64,re,ssl,sys,time,urllib.request\n"
        "ctx=ssl.create_default_context(cafile=%r) if %r else None\n"
        "url='%s://127.0.0.1:%d/metrics'\n"
        "while True:\n"
        "  r=urllib.request.Request(url)\n"
        "  if ctx: r.add_header('Authorization','Basic '+base64.b64encode(b'prom:s3cret').decode())\n"
        "  try:\n"
        "    body=urllib.request.urlopen(r,timeout=10,context=ctx).read().decode()\n"
        "    n=sum(float(m) for m in re.findall(r'^pathfinch_probes_sent_total\\{[^}]*\\} (\\S+)$',body,re.M))\n"
        "  except Exception: n=-1\n"
        "  print(time.monotonic(),n,flush=True)\n"
        "  time.sleep(0.5)\n") % (work + "/cert.pem", secure, "https" if secure else "http", PORT)
    process = subprocess.Popen(["ip", "netns", "exec", bed["client"], "python3", "-c", code],
                               stdout=subprocess.PIPE, text=True)
    for line in process.stdout:
        at, n = line.split()
        samples.append((float(at), float(n)))
        if stop.is_set():
            break
    process.kill()
    process.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """pathfinch-cli itself, under ip netns exec."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else pid


def one_run(build, cli, bed, work, secure, idle=300):
    command = ["ip", "netns", "exec", bed["client"], cli, "--no-lookup", "--rounds", "0",
               "--metrics", "127.0.0.1:%d" % PORT]
    if secure:
        command += ["--web-config", work + "/web.yml"]
    log = open(work + "/cli-%s-%d.log" % ("tls" if secure else "plain", idle), "w+")
    process = subprocess.Popen(command + [bed["destination"]], stdout=log, stderr=log)
    time.sleep(2)
    pid = descendants(process.pid)
    samples, stop = [], threading.Event()
    watcher = threading.Thread(target=sampler, args=(bed, secure, work, samples, stop))
    watcher.start()
    cpu0, t0 = cpu_seconds(pid), time.monotonic()
    clients = ["ip", "netns", "exec", bed["client"], "python3",
               os.path.join(ROOT, "tests/metrics_clients.py"), "127.0.0.1", str(PORT),
               "--idle", str(idle), "--slow", "50", "--junk", "--quick", "2000", "--scrapes", "30",
               "--hold", "30"]
    if secure:
        clients += ["--tls", work + "/cert.pem", "--user", "prom:s3cret"]
    quick_started = time.monotonic()
    figures = json.loads(subprocess.run(clients, check=True, capture_output=True,
                                        text=True).stdout)
    elapsed = time.monotonic() - quick_started
    cpu = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
    stop.set()
    watcher.join()
    process.terminate()
    process.wait()
    log.seek(0)
    lines = [l.strip() for l in log if l.startswith("metrics:")]
    # The longest stretch in which the probes counted did not grow.
    longest, last_growth, last_n = 0.0, None, None
    for at, n in samples:
        if n < 0:
            continue
        if last_n is None or n > last_n:
            if last_growth is not None:
                longest = max(longest, at - last_growth)
            last_growth, last_n = at, n
    seconds = [s["seconds"] for s in figures["scrapes"] if s["status"] == 200]
    return {
        "label": ("TLS and basic authentication" if secure else "plain HTTP") +
                 ("" if idle == 300 else ", %d idle (over the cap of 512)" % idle),
        "scrapes": len(figures["scrapes"]),
        "answered": len(seconds),
        "within_1s": sum(1 for s in seconds if s <= 1.0),
        "slowest": max(seconds) if seconds else float("nan"),
        "median": statistics.median(seconds) if seconds else float("nan"),
        "quick": figures["quick"],
        "quick_answered": figures["quick_answered"],
        "closed": figures["closed_by_server"],
        "stall": longest,
        "cpu": cpu,
        "elapsed": elapsed,
        "lines": lines,
    }


def metrics_clients(build, cli):
    work = tempfile.mkdtemp(prefix="pathfinch-bench-metrics.")
    try:
        secure_files(work)
        bed = up(build)
        try:
            runs = [one_run(build, cli, bed, work, secure) for secure in (False, True)]
            runs.append(one_run(build, cli, bed, work, False, idle=700))
        finally:
            subprocess.run([os.path.join(ROOT, "tests/testbed.sh"), "down", bed["name"]],
                           capture_output=True)
    finally:
        shutil.rmtree(work, True)
    out = ["## /metrics under 300 idle and 50 slow clients, junk and 2000 quick requests", "",
           "| endpoint | scrapes answered | within 1 s | slowest | median | quick answered "
           "| closed: idle / slow / junk | longest without a new round's probes | CPU |",
           "|---|---|---|---|---|---|---|---|---|"]
    for r in runs:
        out.append("| %s | %d of %d | %d | %.1f ms | %.1f ms | %d of %d | %d / %d / %d | %.1f s "
                   "| %.1f %% |" % (r["label"], r["answered"], r["scrapes"], r["within_1s"],
                                    1000 * r["slowest"], 1000 * r["median"], r["quick_answered"],
                                    r["quick"],
                                    r["closed"]["idle"], r["closed"]["slow"], r["closed"]["junk"],
                                    r["stall"], 100 * r["cpu"]))
    out.append("")
    for r in runs:
        out.append("Log lines about clients (%s):" % r["label"])
        out += ["    " + line for line in r["lines"]] or ["    (none)"]
    return "\n".join(out)
