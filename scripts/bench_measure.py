"""What scripts/bench measures: the probes and answers on the client's link
(from tcpdump's file) and what each tool showed, set against each other."""
import json
import re
import socket
import statistics
import struct


# --- the wire ------------------------------------------------------------------

def pcap_records(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 24:
        return
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    nano = magic in (0xA1B23C4D, 0x4D3CB2A1)
    at = 24
    while at + 16 <= len(data):
        sec, frac, caplen, _ = struct.unpack(endian + "IIII", data[at:at + 16])
        at += 16
        yield sec + frac / (1e9 if nano else 1e6), data[at:at + caplen]
        at += caplen


def dotted(b):
    return "%d.%d.%d.%d" % tuple(b)


def ipv4(frame):
    if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[14] >> 4 != 4:
        return None
    ihl = (frame[14] & 15) * 4
    return frame[14:], ihl


def first_probes(path, client):
    """Capture times of every burst's first probe: the TCP SYN of hop 1,
    which carries IP identification 50001, sent by the client."""
    times = []
    source = bytes(int(x) for x in client.split("."))
    for t, frame in pcap_records(path):
        packet = ipv4(frame)
        if packet is None:
            continue
        ip, _ = packet
        if ip[9] == 6 and ip[4:6] == (50001).to_bytes(2, "big") and ip[12:16] == source:
            times.append(t)
    return times


def probe_key(protocol, transport):
    """Key of a probe from the first 8 bytes of its transport header."""
    if protocol == 6 and len(transport) >= 8:
        sport, dport, seq = struct.unpack("!HHI", transport[:8])
        return ("tcp", sport, dport, seq)
    if protocol == 1 and len(transport) >= 8 and transport[0] == 8:
        return ("icmp",) + struct.unpack("!HH", transport[4:8])
    return None


def wire_probes(path, client):
    """Every probe the client sent (TCP SYN or echo request) with its time,
    TTL and first answer (time, source) as the client's link saw them.
    tcptraceroute sends every probe with the same ports and sequence number
    and tells them apart by their IP identification, which time-exceeded
    messages quote; a TCP answer quotes nothing and goes to the latest probe
    with its ports and sequence number that is still unanswered."""
    probes, by_id, by_key = [], {}, {}
    for t, frame in pcap_records(path):
        packet = ipv4(frame)
        if packet is None:
            continue
        ip, ihl = packet
        protocol, ttl, identification = ip[9], ip[8], struct.unpack("!H", ip[4:6])[0]
        source, target = dotted(ip[12:16]), dotted(ip[16:20])
        transport = ip[ihl:]
        if source == client:
            key = probe_key(protocol, transport)
            syn_only = protocol != 6 or (len(transport) > 13 and transport[13] & 0x12 == 0x02)
            if key and syn_only and (identification, key) not in by_id:
                probe = {"t": t, "ttl": ttl, "protocol": key[0], "answer": None}
                probes.append(probe)
                by_id[(identification, key)] = probe
                by_key.setdefault(key, []).append(probe)
            continue
        if target != client:
            continue
        probe = None
        if protocol == 1 and len(transport) >= 8 + 20 and transport[0] in (3, 11):
            quoted = transport[8:]
            quoted_ihl = (quoted[0] & 15) * 4
            quoted_id = struct.unpack("!H", quoted[4:6])[0]
            probe = by_id.get((quoted_id, probe_key(quoted[9], quoted[quoted_ihl:])))
        else:
            key = None
            if protocol == 1 and len(transport) >= 8 and transport[0] == 0:
                key = ("icmp",) + struct.unpack("!HH", transport[4:8])
            elif protocol == 6 and len(transport) >= 14 and transport[13] & 0x10:
                sport, dport, _, ack = struct.unpack("!HHII", transport[:12])
                key = ("tcp", dport, sport, (ack - 1) & 0xFFFFFFFF)
            waiting = [p for p in by_key.get(key, []) if p["answer"] is None and p["t"] <= t]
            probe = waiting[-1] if waiting else None
        if probe is not None and probe["answer"] is None:
            probe["answer"] = (t, source)
    return probes


# --- the wire over IPv6 --------------------------------------------------------

IPV6_EXTENSIONS = (0, 43, 60)  # hop-by-hop, routing, destination options
IPV6_FRAGMENT = 44


def ipv6_header(packet):
    """(next header, hop limit, source, destination, upper-layer bytes) of an
    IPv6 packet, its extension headers walked within the bytes captured; None
    when it is no IPv6 packet or its headers run past them. A fragment
    header ends the walk unless it heads the first fragment."""
    if len(packet) < 40 or packet[0] >> 4 != 6:
        return None
    protocol, at = packet[6], 40
    while protocol in IPV6_EXTENSIONS or protocol == IPV6_FRAGMENT:
        if at + 8 > len(packet):
            return None
        if protocol == IPV6_FRAGMENT:
            if struct.unpack("!H", packet[at + 2:at + 4])[0] & 0xFFF8:
                return None
            protocol, at = packet[at], at + 8
        else:
            protocol, at = packet[at], at + (packet[at + 1] + 1) * 8
    if at > len(packet):
        return None
    return (protocol, packet[7], socket.inet_ntop(socket.AF_INET6, packet[8:24]),
            socket.inet_ntop(socket.AF_INET6, packet[24:40]), packet[at:])


def ipv6(frame):
    if len(frame) < 54 or frame[12:14] != b"\x86\xdd":
        return None
    return ipv6_header(frame[14:])


def probe_key6(protocol, transport):
    """Key of an IPv6 probe: a TCP SYN's ports and sequence number, an
    ICMPv6 echo request's identifier and sequence number."""
    if protocol == 6 and len(transport) >= 8:
        sport, dport, seq = struct.unpack("!HHI", transport[:8])
        return ("tcp", sport, dport, seq)
    if protocol == 58 and len(transport) >= 8 and transport[0] == 128:
        return ("icmp",) + struct.unpack("!HH", transport[4:8])
    return None


def answer_key6(protocol, transport):
    """The key of the probe an answer that quotes nothing belongs to: an
    echo reply repeats identifier and sequence, a SYN-ACK or RST-ACK
    acknowledges the sequence number + 1."""
    if protocol == 58 and len(transport) >= 8 and transport[0] == 129:
        return ("icmp",) + struct.unpack("!HH", transport[4:8])
    if protocol == 6 and len(transport) >= 14 and transport[13] & 0x10:
        sport, dport, _, ack = struct.unpack("!HHII", transport[:12])
        return ("tcp", dport, sport, (ack - 1) & 0xFFFFFFFF)
    return None


def wire_probes6(path, client):
    """As wire_probes, over IPv6: every TCP SYN and ICMPv6 echo request the
    client sent, with its hop limit and first answer. IPv6 has no
    identification field, so an ICMPv6 time exceeded (type 3) or destination
    unreachable (type 1) goes by the TCP ports and sequence number or the
    echo identifier and sequence number of the probe it quotes; when several
    unanswered probes share them, to the earliest. Echo replies and TCP
    answers go to the latest unanswered probe with their key."""
    probes, by_key = [], {}
    client = socket.inet_ntop(socket.AF_INET6, socket.inet_pton(socket.AF_INET6, client))
    for t, frame in pcap_records(path):
        packet = ipv6(frame)
        if packet is None:
            continue
        protocol, hop_limit, source, target, transport = packet
        if source == client:
            key = probe_key6(protocol, transport)
            syn_only = protocol != 6 or (len(transport) > 13 and transport[13] & 0x12 == 0x02)
            if key and syn_only:
                probe = {"t": t, "ttl": hop_limit, "protocol": key[0], "answer": None}
                probes.append(probe)
                by_key.setdefault(key, []).append(probe)
            continue
        if target != client:
            continue
        waiting = []
        if protocol == 58 and len(transport) >= 8 and transport[0] in (1, 3):
            quoted = ipv6_header(transport[8:])
            if quoted is not None and quoted[2] == client:
                key = probe_key6(quoted[0], quoted[4])
                waiting = [p for p in by_key.get(key, []) if p["answer"] is None]
                waiting = waiting[:1]
        else:
            key = answer_key6(protocol, transport)
            waiting = [p for p in by_key.get(key, []) if p["answer"] is None and p["t"] <= t]
            waiting = waiting[-1:]
        if waiting:
            waiting[0]["answer"] = (t, source)
    return probes


def wire_rtt_ms(probe):
    return (probe["answer"][0] - probe["t"]) * 1000.0


# --- what each tool showed ---------------------------------------------------

ADDRESS = re.compile(r"^(\d+\.\d+\.\d+\.\d+|[0-9a-f]*:[0-9a-f:.]*)$")
NUMBER = re.compile(r"^\d+(\.\d+)?$")


def parse_columns(lines, stamps):
    """traceroute and tcptraceroute: per hop its line's time and its probe
    columns in order, each (address, ms) or None for '*'."""
    hops = {}
    for line, stamp in zip(lines, stamps):
        words = line.split()
        if len(words) < 2 or not words[0].isdigit():
            continue
        columns, address, i = [], None, 1
        while i < len(words):
            word = words[i]
            if ADDRESS.match(word):
                address = word
            elif word == "*":
                columns.append(None)
            elif NUMBER.match(word) and i + 1 < len(words) and words[i + 1] == "ms":
                columns.append((address, float(word)))
                i += 1
            i += 1
        hops[int(words[0])] = {"stamp": stamp, "columns": columns}
    return hops


MTR_LINE = re.compile(r"^\s*(\d+)\.\|--\s+(\S+)\s+[\d.]+%?\s+\d+\s+([\d.]+)")


def parse_mtr(lines, stamps):
    hops = {}
    for line, stamp in zip(lines, stamps):
        m = MTR_LINE.match(line)
        if m:
            answered = m.group(2) != "???"
            hops[int(m.group(1))] = {"stamp": stamp, "columns": [
                (m.group(2), float(m.group(3))) if answered else None]}
    return hops


def by_ttl(probes):
    table = {}
    for p in sorted(probes, key=lambda p: p["t"]):
        table.setdefault(p["ttl"], []).append(p)
    return table


def compare_columns(hops, probes, one_per_hop):
    """Each shown time against its probe on the wire: the i-th column of a
    hop is the i-th probe sent with that TTL (mtr: its first answered one)."""
    errors, unmatched = [], 0
    table = by_ttl(probes)
    for hop, shown in hops.items():
        sent = table.get(hop, [])
        if one_per_hop:
            sent = [p for p in sent if p["answer"]][:1]
        for i, column in enumerate(shown["columns"]):
            if column is None:
                continue
            if i < len(sent) and sent[i]["answer"] and sent[i]["answer"][1] == column[0]:
                errors.append(column[1] - wire_rtt_ms(sent[i]))
            else:
                unmatched += 1
    return errors, unmatched


def measure_other(name, lines, stamps, wall, probes):
    hops = (parse_mtr if name == "mtr" else parse_columns)(lines, stamps)
    shown = {h: s for h, s in hops.items() if any(c is not None for c in s["columns"])}
    if not shown:
        return None
    deepest = max(shown)
    errors, unmatched = compare_columns(hops, probes, name == "mtr")
    return finish_measure(shown[deepest]["stamp"] * 1000.0, deepest, probes, wall, errors,
                          unmatched, sorted(shown))


def measure_pathfinch(output, wall, probes):
    try:
        result = json.loads(output)
    except ValueError:
        return None
    replies = result.get("replies", [])
    if not replies:
        return None
    table = by_ttl(probes)
    errors, unmatched = [], 0
    for reply in replies:
        protocol = "tcp" if reply["tcp_reply"] else "icmp"
        sent = [p for p in table.get(reply["hop"], []) if p["protocol"] == protocol]
        if sent and sent[0]["answer"] and sent[0]["answer"][1] == reply["address"]:
            errors.append(reply["rtt_ms"] - wire_rtt_ms(sent[0]))
        else:
            unmatched += 1
    hops = sorted({r["hop"] for r in replies})
    full_path = max(r["elapsed_ms"] for r in replies)
    return finish_measure(full_path, max(hops), probes, wall, errors, unmatched, hops)


def finish_measure(full_path_ms, deepest, probes, wall, errors, unmatched, hops):
    answered = [wire_rtt_ms(p) for p in probes if p["ttl"] == deepest and p["answer"]]
    rtt = statistics.median(answered) if answered else float("nan")
    return {
        "full_path_ms": full_path_ms,
        "deepest_hop": deepest,
        "deepest_rtt_ms": rtt,
        "ratio": full_path_ms / rtt if answered else float("nan"),
        "first_probe_ms": (min(p["t"] for p in probes) - wall) * 1000.0 if probes else None,
        "errors": errors,
        "unmatched": unmatched,
        "hops": hops,
    }
