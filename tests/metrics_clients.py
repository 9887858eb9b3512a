#!/usr/bin/env python3
"""Clients that try to blind a /metrics server, and scrapes beside them.

  metrics_clients.py HOST PORT [--idle N] [--slow N] [--junk] [--quick N]
                     [--scrapes N] [--hold SECONDS] [--tls CAFILE] [--user U:P]

--idle N: N connections that send nothing, reopened whenever the server
closes one (half a second later). --slow N: N connections that send a request line and then one
header line every 2 s, never ending the head, reopened likewise. --junk:
connections sending a 1 MiB request line, binary junk and an HTTP request
with a 100 KiB header, one after another, for the whole hold. While they
run, --scrapes N GET /metrics one a second and --quick N GET /metrics one
after another. Prints one JSON object: per scrape, whether it was answered
(200) and in how many seconds; how many quick requests were answered; how
many hostile connections the server closed.
"""
import argparse
import base64
import json
import os
import socket
import ssl
import threading
import time

stop = threading.Event()
closed_by_server = {"idle": 0, "slow": 0, "junk": 0}
lock = threading.Lock()


def connect(args, timeout=5.0):
    s = socket.create_connection((args.host, args.port), timeout=timeout)
    if args.tls:
        context = ssl.create_default_context(cafile=args.tls)
        context.check_hostname = False
        s = context.wrap_socket(s)
    return s


def count_close(kind):
    with lock:
        closed_by_server[kind] += 1


def wait_closed(s, kind, send=None, every=2.0):
    """Holds s open, sending send() every `every` s, until the server closes it."""
    s.settimeout(every)
    while not stop.is_set():
        try:
            if send is not None:
                s.sendall(send())
            data = s.recv(4096)
            if not data:
                count_close(kind)
                return
        except socket.timeout:
            continue
        except OSError:
            count_close(kind)
            return


def idle_client(args):
    while not stop.is_set():
        try:
            # No TLS handshake either: a bare TCP connection.
            s = socket.create_connection((args.host, args.port), 5)
        except OSError:
            time.sleep(0.2)
            continue
        wait_closed(s, "idle")
        s.close()
        time.sleep(0.5)


def slow_client(args):
    n = [0]

    def header():
        n[0] += 1
        return b"X-Slow-%d: still here\r\n" % n[0]

    while not stop.is_set():
        try:
            s = connect(args)
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
        except OSError:
            time.sleep(0.2)
            continue
        wait_closed(s, "slow", header)
        s.close()
        time.sleep(0.5)


def junk_client(args):
    payloads = [
        b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\n\r\n",
        bytes((i * 37 + 11) % 256 for i in range(4096)) + b"\r\n\r\n",
        b"GET /metrics HTTP/1.1\r\nX-Big: " + b"b" * 100000 + b"\r\n\r\n",
    ]
    i = 0
    while not stop.is_set():
        try:
            s = connect(args)
            s.settimeout(5)
            try:
                s.sendall(payloads[i % len(payloads)])
            except OSError:
                pass
            while s.recv(4096):
                pass
            count_close("junk")
        except OSError:
            count_close("junk")
        finally:
            try:
                s.close()
            except Exception:
                pass
        i += 1
        time.sleep(0.05)


def get_metrics(args, timeout):
    """One GET /metrics: (status, seconds)."""
    start = time.monotonic()
    try:
        s = connect(args, timeout)
        s.settimeout(timeout)
        auth = b""
        if args.user:
            auth = b"Authorization: Basic " + base64.b64encode(args.user.encode()) + b"\r\n"
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + auth + b"Connection: close\r\n\r\n")
        answer = b""
        while True:
            data = s.recv(65536)
            if not data:
                break
            answer += data
        s.close()
        status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
    except (OSError, ValueError, IndexError):
        status = 0
    return status, time.monotonic() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("host")
    p.add_argument("port", type=int)
    p.add_argument("--idle", type=int, default=0)
    p.add_argument("--slow", type=int, default=0)
    p.add_argument("--junk", action="store_true")
    p.add_argument("--quick", type=int, default=0)
    p.add_argument("--scrapes", type=int, default=0)
    p.add_argument("--hold", type=float, default=0)
    p.add_argument("--tls")
    p.add_argument("--user")
    args = p.parse_args()

    threads = []
    for kind, count in ((idle_client, args.idle), (slow_client, args.slow),
                        (junk_client, 1 if args.junk else 0)):
        for _ in range(count):
            t = threading.Thread(target=kind, args=(args,), daemon=True)
            t.start()
            threads.append(t)
    time.sleep(1.0 if threads else 0)  # the crowd connected
    began = time.monotonic()
    scrapes = []
    quick_ok = [0]

    def quick():
        for _ in range(args.quick):
            if get_metrics(args, 10)[0] == 200:
                quick_ok[0] += 1

    q = threading.Thread(target=quick)
    q.start()
    for _ in range(args.scrapes):
        at = time.monotonic()
        status, seconds = get_metrics(args, 10)
        scrapes.append({"status": status, "seconds": round(seconds, 5)})
        time.sleep(max(0.0, 1.0 - (time.monotonic() - at)))
    q.join()
    while time.monotonic() - began < args.hold:
        time.sleep(0.2)
    stop.set()
    with lock:
        closed = dict(closed_by_server)
    print(json.dumps({"scrapes": scrapes, "quick": args.quick, "quick_answered": quick_ok[0],
                      "closed_by_server": closed}))
    os._exit(0)


if __name__ == "__main__":
    main()
