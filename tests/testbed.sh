#!/bin/bash
# A small network of network namespaces for tests: a client, a chain of
# routers (real kernels forwarding and sending their own time-exceeded
# messages) and a destination, joined by veth pairs, or by TAP pairs with
# a user-space delay when --delay is given.
#
#   testbed.sh up [--routers N] [--delay MS] [--port open|closed]
#                 [--no-default-route] [--tun] [--tun-type none|ppp|fddi]
#                 [--helper PATH] [--owner PID]
#       Builds a bed with a fresh name and prints KEY=VALUE lines: name,
#       client (namespace to run the engine in), client_if, client_address,
#       gateway, gateway_mac, destination, destination_name (in the client's
#       hosts file), destination_ns, routers (namespace names) and hops (the
#       address each hop 1..N+1 answers from). Beds whose owner process has
#       gone are removed first.
#       --tun joins the client to the first router by a tunnel instead:
#       two TUN devices (the client's tun0) and a user-space forwarder with
#       the --delay, and the client's default route is "dev tun0" without a
#       gateway, as a VPN sets it. --tun-type (implies --tun) gives tun0
#       another hardware type: ppp, which libpcap captures cooked
#       (LINUX_SLL), or fddi, a link type the engine cannot trace on.
#   testbed.sh down NAME
#       Removes everything of that bed, also half-built ones.
#
# Addressing: link i joins node i and node i+1 (node 0 the client, node N+1
# the destination) on 10.0.i.0/24, left side .1, right side .2. A router
# answers from the address of its left side, the one towards the client.
# The client's resolver is 127.0.0.1 with a one-second timeout, where
# nothing listens unless a test puts a server there.
set -euo pipefail

state_root=/run/pathfinch-testbed
helper=${PF_TESTBED_HELPER:-}

die() { echo "testbed: $*" >&2; exit 1; }

down() {
    local name=$1 dir=$state_root/$1 ns
    [[ -n $name && $name != */* ]] || die "bad name '$name'"
    if [[ -f $dir/pids ]]; then
        while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
    fi
    for ns in $(ip netns list | awk '{print $1}' | grep -E "^${name}-" || true); do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
        ip netns del "$ns" 2>/dev/null || true
        rm -rf "/etc/netns/$ns"
    done
    rm -rf "$dir"
}

remove_orphans() {
    local dir owner
    for dir in "$state_root"/*/; do
        [[ -d $dir ]] || continue
        owner=$(cat "$dir/owner" 2>/dev/null || echo 0)
        if [[ $owner -gt 0 ]] && ! kill -0 "$owner" 2>/dev/null; then
            down "$(basename "$dir")"
        fi
    done
}

# Starts a helper in the background and waits for its "ready" line.
start_helper() {
    local out=$1; shift
    [[ -x $helper ]] || die "testbed_helper not found: pass --helper or PF_TESTBED_HELPER"
    "$@" >"$out" 2>&1 &
    echo $! >>"$dir/pids"
    for _ in $(seq 100); do
        grep -q ready "$out" 2>/dev/null && return 0
        sleep 0.05
    done
    die "helper did not start: $(cat "$out")"
}

# link INDEX LEFT_NS LEFT_IF RIGHT_NS RIGHT_IF
link() {
    local i=$1 lns=$2 lif=$3 rns=$4 rif=$5
    if [[ $i -eq 0 && -n $tun_type ]]; then
        local a=${name}t${i}a b=${name}t${i}b
        start_helper "$dir/tun$i.log" "$helper" tun "$delay" "$tun_type" "$a" "$b"
        ip link set "$a" netns "$lns"
        ip -n "$lns" link set "$a" name "$lif"
        ip link set "$b" netns "$rns"
        ip -n "$rns" link set "$b" name "$rif"
    elif [[ $delay -gt 0 ]]; then
        local a=${name}t${i}a b=${name}t${i}b
        start_helper "$dir/delay$i.log" "$helper" delay "$delay" "$a" "$b"
        ip link set "$a" netns "$lns"
        ip -n "$lns" link set "$a" name "$lif"
        ip link set "$b" netns "$rns"
        ip -n "$rns" link set "$b" name "$rif"
    else
        ip link add name "$lif" netns "$lns" type veth peer name "$rif" netns "$rns"
    fi
    ip -n "$lns" addr add "10.0.$i.1/24" dev "$lif"
    ip -n "$rns" addr add "10.0.$i.2/24" dev "$rif"
    ip -n "$lns" link set "$lif" up
    ip -n "$rns" link set "$rif" up
}

up() {
    local routers=5 port=open default_route=1 owner=$PPID
    delay=0 tun_type=
    while [[ $# -gt 0 ]]; do
        case $1 in
            --routers) routers=$2; shift 2 ;;
            --delay) delay=$2; shift 2 ;;
            --port) port=$2; shift 2 ;;
            --no-default-route) default_route=0; shift ;;
            --tun) tun_type=${tun_type:-none}; shift ;;
            --tun-type) tun_type=$2; shift 2 ;;
            --helper) helper=$2; shift 2 ;;
            --owner) owner=$2; shift 2 ;;
            *) die "unknown option $1" ;;
        esac
    done
    [[ $routers =~ ^[0-9]+$ && $routers -le 250 ]] || die "--routers takes 0 to 250"
    [[ $delay =~ ^[0-9]+$ ]] || die "--delay takes whole milliseconds"
    [[ $port == open || $port == closed ]] || die "--port is open or closed"
    [[ -z $tun_type || $tun_type =~ ^(none|ppp|fddi)$ ]] || die "--tun-type is none, ppp or fddi"

    mkdir -p "$state_root"
    remove_orphans
    name=pf$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
    dir=$state_root/$name
    mkdir "$dir"
    echo "$owner" >"$dir/owner"
    trap 'down "$name"; exit 1' ERR INT TERM

    local client=$name-c destination_ns=$name-d ns k j client_if=eth0
    [[ -n $tun_type ]] && client_if=tun0
    local nodes=("$client")
    for ((k = 1; k <= routers; k++)); do nodes+=("$name-r$k"); done
    nodes+=("$destination_ns")
    for ns in "${nodes[@]}"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
    done
    for ((k = 0; k <= routers; k++)); do
        local lif=right rif=left
        [[ $k -eq 0 ]] && lif=$client_if
        [[ $k -eq $routers ]] && rif=eth0
        link "$k" "${nodes[k]}" "$lif" "${nodes[k + 1]}" "$rif"
    done
    for ((k = 1; k <= routers; k++)); do
        ns=${nodes[k]}
        ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 \
            net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
        ip -n "$ns" route add default via "10.0.$k.2"
        for ((j = 0; j < k - 1; j++)); do
            echo "route add 10.0.$j.0/24 via 10.0.$((k - 1)).1"
        done | ip -n "$ns" -batch -
    done
    ip -n "$destination_ns" route add default via "10.0.$routers.1"
    # A destination that refuses probes answers every one of them, also when
    # two bursts and another tool's probes come in quick succession.
    ip netns exec "$destination_ns" sysctl -qw net.ipv4.icmp_ratelimit=0 \
        net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=100000
    if [[ $default_route -eq 1 && -n $tun_type ]]; then
        ip -n "$client" route add default dev tun0
    elif [[ $default_route -eq 1 ]]; then
        ip -n "$client" route add default via 10.0.0.2
    fi
    if [[ $port == open ]]; then
        start_helper "$dir/listen.log" ip netns exec "$destination_ns" "$helper" listen 80
    fi

    local destination=10.0.$routers.2
    mkdir -p "/etc/netns/$client"
    printf '127.0.0.1 localhost\n%s destination.test\n' "$destination" >"/etc/netns/$client/hosts"
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$client/resolv.conf"

    local hops=() router_names=()
    for ((k = 1; k <= routers; k++)); do
        hops+=("10.0.$((k - 1)).2")
        router_names+=("${nodes[k]}")
    done
    hops+=("$destination")
    local gateway_if=left
    [[ $routers -eq 0 ]] && gateway_if=eth0
    local gateway_mac
    # Empty behind a tunnel.
    gateway_mac=$(ip netns exec "${nodes[1]}" cat "/sys/class/net/$gateway_if/address" 2>/dev/null || true)
    trap - ERR INT TERM
    cat <<OUT
name=$name
client=$client
client_if=$client_if
client_address=10.0.0.1
gateway=10.0.0.2
gateway_mac=$gateway_mac
destination=$destination
destination_name=destination.test
destination_ns=$destination_ns
routers=${router_names[*]}
hops=${hops[*]}
OUT
}

case ${1:-} in
    up) shift; up "$@" ;;
    down) [[ $# -eq 2 ]] || die "usage: testbed.sh down NAME"; down "$2" ;;
    *) die "usage: testbed.sh up [options] | down NAME" ;;
esac
