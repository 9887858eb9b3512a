#!/bin/bash
# That the --ecmp bed's branch options take effect: the lossy branch router
# drops part of what it forwards and nothing else, the slow branch delays
# what it carries by at least its delay, and a new hash seed on a balancer
# moves flows between its branches.
#   testbed_ecmp_check.sh TESTBED_HELPER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
helper=$1
fail() { echo "testbed_ecmp_check: $*" >&2; exit 1; }

out=$("$here/testbed.sh" up --ecmp --lossy-branch h5b:30 --slow-branch h5c:40 --helper "$helper" \
    --owner $$)
name=$(sed -n 's/^name=//p' <<<"$out")
trap '"$here/testbed.sh" down "$name"' EXIT
[[ $(sed -n 's/^lossy_branch=//p' <<<"$out") == 10.3.2.2 ]] || fail "lossy_branch not printed"
[[ $(sed -n 's/^slow_branch=//p' <<<"$out") == 10.3.3.2 ]] || fail "slow_branch not printed"
read -r -a destinations <<<"$(sed -n 's/^destinations=//p' <<<"$out")"

# branch_of PROTO DEST SPORT: the gateway h4 picks for that flow from the client.
branch_of() {
    ip -n "$name-h4" route get "$2" from 10.0.0.1 iif a1 ipproto "$1" sport "$3" dport 80 |
        sed -n 's/.* via \([0-9.]*\) .*/\1/p'
}

# flow_via PROTO GATEWAY: "DEST SPORT" of a flow that h4 sends to GATEWAY.
flow_via() {
    local d p
    for d in "${destinations[@]}"; do
        for p in $(seq 41000 41015); do
            [[ $(branch_of "$1" "$d" "$p") == "$2" ]] && { echo "$d $p"; return 0; }
        done
    done
    fail "no $1 flow through $2"
}

# counted N: the packets counted by the first (all that came
# in from the client's side) or second (dropped) counter of h5b's rule.
counted() {
    ip netns exec "$name-h5b" nft list table inet pf_lossy |
        grep -o 'counter packets [0-9]*' | sed -n "$1s/counter packets //p"
}

# Lossy: 300 datagrams of one flow through h5b.
read -r dest sport <<<"$(flow_via udp 10.3.2.2)"
ip netns exec "$name-c" python3 - "$dest" "$sport" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("10.0.0.1", int(sys.argv[2])))
for _ in range(300):
    s.sendto(b"x", (sys.argv[1], 80))
PY
for _ in $(seq 200); do [[ $(counted 1) -ge 300 ]] && break; sleep 0.05; done
came=$(counted 1)
dropped=$(counted 2)
[[ $came -ge 300 ]] || fail "h5b forwarded $came of 300 datagrams"
[[ $dropped -gt 0 && $dropped -lt $came ]] || fail "h5b dropped $dropped of $came"

# Slow: a datagram of a flow through h5c's link comes back as the
# destination's port unreachable no sooner than the link's delay. (A TCP
# socket would not do: the kernel hands its random flow hash to the
# routers, which then balance by it instead of the ports.)
read -r dest sport <<<"$(flow_via udp 10.3.3.2)"
took=$(ip netns exec "$name-c" python3 - "$dest" "$sport" <<'PY'
import socket, struct, sys, time
port = int(sys.argv[2])
icmp = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
icmp.settimeout(20)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("10.0.0.1", port))
start = time.monotonic()
s.sendto(b"x", (sys.argv[1], 80))
while True:
    data = icmp.recv(2048)
    at = (data[0] & 15) * 4
    quoted = data[at + 8:]
    inner = (quoted[0] & 15) * 4 if quoted else 0
    if data[at] == 3 and len(quoted) >= inner + 2 and \
            struct.unpack("!H", quoted[inner:inner + 2])[0] == port:
        break
print(int((time.monotonic() - start) * 1000))
PY
)
[[ $took -ge 40 ]] || fail "a datagram through h5c came back in $took ms"

# Rehash: the same flows under two seeds do not all keep their branch.
choices() {
    local d p
    for d in "${destinations[@]}"; do
        for p in 41000 41001 41002 41003; do branch_of tcp "$d" "$p"; done
    done | tr '\n' ' '
}
"$here/testbed.sh" rehash "$name" 1 h4
[[ $(ip netns exec "$name-h4" sysctl -n net.ipv4.fib_multipath_hash_seed) == 1 ]] ||
    fail "the seed did not take"
first=$(choices)
"$here/testbed.sh" rehash "$name" 2
second=$(choices)
[[ $first != "$second" ]] || fail "a new seed moved no flow"
[[ $(ip netns exec "$name-h2" sysctl -n net.ipv4.fib_multipath_hash_seed) == 2 ]] ||
    fail "h2 kept its seed"
echo "testbed_ecmp_check: lossy $dropped of $came dropped, slow branch $took ms, rehash moved flows"
