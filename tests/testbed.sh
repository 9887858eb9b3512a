#!/bin/bash
# A small network of network namespaces for tests: a client, a chain of
# routers (real kernels forwarding and sending their own time-exceeded
# messages) and a destination, joined by veth pairs, or by TAP pairs with
# a user-space delay when --delay is given.
#
#   testbed.sh up [--routers N] [--delay MS] [--port open|closed|filtered]
#                 [--service-port P] [--no-default-route] [--tun] [--tun-type none|ppp|fddi]
#                 [--ipv6] [--ipv6-only] [--silent-router K] [--unreachable-router K]
#                 [--proxy-router K] [--ecmp] [--default-icmp-limit] [--icmp-extensions]
#                 [--udp-listener P] [--udp-drop-router K]
#                 [--narrow-link K [--mtu-black-hole]]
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
#       --port filtered: the destination drops TCP to port 80 without an
#       answer (open: a listener on both families; closed: the kernel's RST).
#       --service-port P: the port --port is about instead of 80; with open,
#       the destination listens only on P (80 then gets the kernel's RST).
#       --silent-router K: router K sends no time exceeded (ICMP type 11,
#       ICMPv6 type 3) but still forwards.
#       --unreachable-router K: router K answers every packet for the
#       destination with a destination unreachable, ICMP type 3 code 1 (host
#       unreachable) or ICMPv6 type 1 code 3 (address unreachable), also
#       the ones whose hop limit ends at K.
#       --proxy-router K: router K runs a transparent proxy, as corporate
#       proxies, captive portals and SYN proxies do: an nftables redirect of
#       TCP to the --service-port (80 unless given), IPv4 and IPv6, for any
#       destination, to a listener of its own on port 3128. It answers such
#       a SYN itself, in the destination's name, also one whose TTL ends
#       there; everything else it forwards as before.
#       --udp-listener P: the destination sends every UDP datagram to port
#       P back (IPv4 and IPv6); without it UDP to any port of the
#       destination gets the kernel's port unreachable.
#       --udp-drop-router K: router K drops UDP to port 443 that it would
#       forward (nftables, both families), as firewalls that block QUIC do;
#       it still answers a probe whose TTL ends there.
#       --ipv6 gives every link IPv6 as well (see Addressing) and prints
#       client_address6, gateway6, gateway6_mac, destination6,
#       destination6_name (a name with only an IPv6 address) and hops6.
#       destination_name then has both an IPv4 and an IPv6 address.
#       --ipv6-only (implies --ipv6): the client has no IPv4 at all, neither
#       an address nor a route; client_address is then empty. The routers
#       and the destination keep theirs.
#       --ecmp builds two diamonds of equal-cost paths with per-flow
#       balancing instead of the chain (tests/testbed_ecmp.sh; --routers,
#       --delay, --tun and --ipv6-only do not apply to it; --ipv6 gives
#       the diamonds IPv6 as well).
#       --lossy-branch ROUTER:PCT (with --ecmp): branch router ROUTER (h3a,
#       h3b, h5a, h5b or h5c) drops PCT % of the packets it forwards towards
#       the destination (an nftables numgen drop on what comes in from the
#       client's side); its own answers and the way back are untouched.
#       Prints lossy_branch, the address it answers from.
#       --slow-branch ROUTER:MS (with --ecmp): the link from branch router
#       ROUTER (h3b, h5b or h5c: h3a and h5a carry the way back) to the
#       next hop delays every packet by MS ms (a TAP pair of the helper, as
#       with --delay). Prints slow_branch, the address it answers from.
#       --default-icmp-limit leaves the routers' IPv4 ICMP rate limit at the
#       kernel's default (a burst of 6 answers, then one a second per peer)
#       instead of lifting it.
#       --icmp-extensions: the routers append the interface information of
#       the interface a packet came in on to their ICMP and ICMPv6 errors.
#       Each router's side towards the client is then named leftK (K its
#       hop) instead of left, with ifIndex 20 + K on veth links; link i has
#       an MTU of 1500 - 4i (i >= 1), and the bed
#       prints the truth per hop 1..N: interfaces (names), ifindexes, mtus.
#       --narrow-link K: the link after router K (to hop K + 1) has an MTU of
#       1400 (narrow_mtu, printed) in both directions; router K says
#       "fragmentation needed" and "packet too big" of larger packets.
#       --mtu-black-hole (with --narrow-link): router K drops those messages.
#   testbed.sh down NAME
#       Removes everything of that bed, also half-built ones.
#   testbed.sh rehash NAME SEED [h2|h4]
#       An --ecmp bed's balancing routers (both, or the one named) hash
#       flows with net.ipv4.fib_multipath_hash_seed=SEED from now on, so
#       that flows move between branches as after a rehash.
#
# Addressing: link i joins node i and node i+1 (node 0 the client, node N+1
# the destination) on 10.0.i.0/24, left side .1, right side .2. A router
# answers from the address of its left side, the one towards the client.
# With --ipv6, link i also has 2001:db8:0:i::/64 (left ::1, right ::2),
# without duplicate address detection; the first router's left side also has
# fe80::2, the client's IPv6 gateway, as routers usually are link-local.
# The client's resolver is 127.0.0.1 with a one-second timeout, where
# nothing listens unless a test puts a server there.
set -euo pipefail

state_root=/run/pathfinch-testbed
helper=${PF_TESTBED_HELPER:-}
narrow_mtu=1400
# shellcheck source=testbed_ecmp.sh
source "$(dirname "${BASH_SOURCE[0]}")/testbed_ecmp.sh"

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

# Waits until every link of the bed that is set up is up as the kernel sees
# it too. A veth's carrier reaches the stack on a work queue of its own,
# later on a busy machine; until then IPv6 is not started on the link, and
# a neighbour solicitation sent to a router across it goes unanswered, so
# that the first probes through it wait a second for the next one.
wait_for_links() {
    local ns tries
    for ((tries = 0; tries < 500; tries++)); do
        local waiting=0
        for ns in $(ip netns list | awk -v bed="$name-" 'index($1, bed) == 1 { print $1 }'); do
            if ip -n "$ns" -o link show up | grep -q 'state \(DOWN\|LOWERLAYERDOWN\|DORMANT\)'; then
                waiting=1
                break
            fi
        done
        [[ $waiting -eq 0 ]] && return 0
        sleep 0.01
    done
    die "the links of bed $name did not come up"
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

# address6 LINK SIDE: the IPv6 address of side 1 (left) or 2 (right) of a
# link, written as the kernel and inet_ntop write it.
address6() {
    if [[ $1 -eq 0 ]]; then echo "2001:db8::$2"; else echo "2001:db8:0:$1::$2"; fi
}

# nft_in NS RULESET: loads an nft ruleset into a namespace.
nft_in() {
    ip netns exec "$1" nft -f - <<<"$2"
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
    elif [[ $extensions -eq 1 ]]; then
        # Each router's incoming interface gets an ifIndex of its own.
        ip link add name "$lif" netns "$lns" index $((40 + i)) type veth \
            peer name "$rif" netns "$rns" index $((20 + i + 1))
    else
        ip link add name "$lif" netns "$lns" type veth peer name "$rif" netns "$rns"
    fi
    [[ $i -eq 0 && $ipv6_only -eq 1 ]] || ip -n "$lns" addr add "10.0.$i.1/24" dev "$lif"
    ip -n "$rns" addr add "10.0.$i.2/24" dev "$rif"
    if [[ $ipv6 -eq 1 ]]; then
        ip -n "$lns" addr add "$(address6 "$i" 1)/64" dev "$lif" nodad
        ip -n "$rns" addr add "$(address6 "$i" 2)/64" dev "$rif" nodad
    fi
    ip -n "$lns" link set "$lif" up
    ip -n "$rns" link set "$rif" up
}

# routes6 K: router K's IPv6 routes, as its IPv4 ones: the default
# towards the destination, the links behind it towards the client.
routes6() {
    local k=$1 j
    ip netns exec "${nodes[k]}" sysctl -qw net.ipv6.conf.all.forwarding=1 \
        net.ipv6.icmp.ratelimit=0
    ip -n "${nodes[k]}" -6 route add default via "$(address6 "$k" 2)"
    for ((j = 0; j < k - 1; j++)); do
        echo "route add 2001:db8:0:$j::/64 via $(address6 $((k - 1)) 1)"
    done | ip -n "${nodes[k]}" -6 -batch -
}

# print_ipv6 GATEWAY_MAC: the IPv6 KEY=VALUE lines.
print_ipv6() {
    local hops6=() k gateway6=fe80::2
    for ((k = 1; k <= routers; k++)); do hops6+=("$(address6 $((k - 1)) 2)"); done
    hops6+=("$(address6 "$routers" 2)")
    [[ -z $tun_type ]] || gateway6=
    cat <<OUT
client_address6=$(address6 0 1)
gateway6=$gateway6
gateway6_mac=$1
destination6=$(address6 "$routers" 2)
destination6_name=destination6.test
hops6=${hops6[*]}
OUT
}

# left_name K: the name of router K's side towards the client.
left_name() {
    if [[ $extensions -eq 1 ]]; then echo "left$1"; else echo left; fi
}

# print_interfaces: the incoming interface of every router, hop 1 first.
print_interfaces() {
    local k names=() indexes=() mtus=() at
    for ((k = 1; k <= routers; k++)); do
        at=/sys/class/net/left$k
        names+=("left$k")
        indexes+=("$(ip netns exec "${nodes[k]}" cat "$at/ifindex")")
        mtus+=("$(ip netns exec "${nodes[k]}" cat "$at/mtu")")
    done
    cat <<OUT
interfaces=${names[*]}
ifindexes=${indexes[*]}
mtus=${mtus[*]}
OUT
}

up() {
    local routers=5 port=open service_port=80 default_route=1 owner=$PPID silent=0 unreachable=0
    local proxy=0 udp_listener=0 udp_drop=0 narrow=0 black_hole=0
    delay=0 tun_type= ipv6=0 ipv6_only=0 ecmp=0 default_icmp_limit=0 extensions=0
    lossy_branch= slow_branch=
    while [[ $# -gt 0 ]]; do
        case $1 in
            --routers) routers=$2; shift 2 ;;
            --delay) delay=$2; shift 2 ;;
            --port) port=$2; shift 2 ;;
            --service-port) service_port=$2; shift 2 ;;
            --no-default-route) default_route=0; shift ;;
            --tun) tun_type=${tun_type:-none}; shift ;;
            --tun-type) tun_type=$2; shift 2 ;;
            --ipv6) ipv6=1; shift ;;
            --ipv6-only) ipv6=1; ipv6_only=1; shift ;;
            --silent-router) silent=$2; shift 2 ;;
            --unreachable-router) unreachable=$2; shift 2 ;;
            --proxy-router) proxy=$2; shift 2 ;;
            --udp-listener) udp_listener=$2; shift 2 ;;
            --udp-drop-router) udp_drop=$2; shift 2 ;;
            --ecmp) ecmp=1; shift ;;
            --lossy-branch) lossy_branch=$2; shift 2 ;;
            --slow-branch) slow_branch=$2; shift 2 ;;
            --default-icmp-limit) default_icmp_limit=1; shift ;;
            --icmp-extensions) extensions=1; shift ;;
            --narrow-link) narrow=$2; shift 2 ;;
            --mtu-black-hole) black_hole=1; shift ;;
            --helper) helper=$2; shift 2 ;;
            --owner) owner=$2; shift 2 ;;
            *) die "unknown option $1" ;;
        esac
    done
    [[ $routers =~ ^[0-9]+$ && $routers -le 250 ]] || die "--routers takes 0 to 250"
    [[ $delay =~ ^[0-9]+$ ]] || die "--delay takes whole milliseconds"
    [[ $port =~ ^(open|closed|filtered)$ ]] || die "--port is open, closed or filtered"
    [[ $service_port =~ ^[1-9][0-9]{0,4}$ && $service_port -le 65535 ]] ||
        die "--service-port takes 1 to 65535"
    [[ $silent =~ ^[0-9]+$ && $silent -le $routers ]] || die "--silent-router takes 1 to N"
    [[ $unreachable =~ ^[0-9]+$ && $unreachable -le $routers ]] ||
        die "--unreachable-router takes 1 to N"
    [[ $proxy =~ ^[0-9]+$ && $proxy -le $routers ]] || die "--proxy-router takes 1 to N"
    [[ $udp_listener =~ ^[0-9]+$ && $udp_listener -le 65535 ]] ||
        die "--udp-listener takes 1 to 65535"
    [[ $udp_drop =~ ^[0-9]+$ && $udp_drop -le $routers ]] || die "--udp-drop-router takes 1 to N"
    [[ $narrow =~ ^[0-9]+$ && $narrow -le $routers ]] || die "--narrow-link takes 1 to N"
    [[ $black_hole -eq 0 || $narrow -gt 0 ]] || die "--mtu-black-hole needs --narrow-link"
    [[ -z $tun_type || $tun_type =~ ^(none|ppp|fddi)$ ]] || die "--tun-type is none, ppp or fddi"
    [[ -z $lossy_branch || ( $ecmp -eq 1 && $lossy_branch =~ ^h(3[ab]|5[abc]):([1-9][0-9]?|100)$ ) ]] ||
        die "--lossy-branch takes h3a, h3b, h5a, h5b or h5c:PCT (1 to 100), with --ecmp"
    [[ -z $slow_branch || ( $ecmp -eq 1 && $slow_branch =~ ^h(3b|5[bc]):[1-9][0-9]{0,3}$ ) ]] ||
        die "--slow-branch takes h3b, h5b or h5c:MS (1 to 9999), with --ecmp"

    mkdir -p "$state_root"
    remove_orphans
    name=pf$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
    dir=$state_root/$name
    mkdir "$dir"
    echo "$owner" >"$dir/owner"
    trap 'down "$name"; exit 1' ERR INT TERM
    if [[ $ecmp -eq 1 ]]; then
        ecmp_up
        return
    fi

    local client=$name-c destination_ns=$name-d ns k j client_if=eth0
    [[ -n $tun_type ]] && client_if=tun0
    local nodes=("$client")
    for ((k = 1; k <= routers; k++)); do nodes+=("$name-r$k"); done
    nodes+=("$destination_ns")
    for ns in "${nodes[@]}"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
        # Before the links: their addresses are usable at once.
        [[ $ipv6 -eq 0 ]] || ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 \
            net.ipv6.conf.default.accept_dad=0
    done
    for ((k = 0; k <= routers; k++)); do
        local lif=right rif
        rif=$(left_name $((k + 1)))
        [[ $k -eq 0 ]] && lif=$client_if
        [[ $k -eq $routers ]] && rif=eth0
        link "$k" "${nodes[k]}" "$lif" "${nodes[k + 1]}" "$rif"
        if [[ $extensions -eq 1 && $k -gt 0 ]]; then
            ip -n "${nodes[k]}" link set "$lif" mtu $((1500 - 4 * k))
            ip -n "${nodes[k + 1]}" link set "$rif" mtu $((1500 - 4 * k))
        fi
        if [[ $narrow -gt 0 && $k -eq $narrow ]]; then
            ip -n "${nodes[k]}" link set "$lif" mtu "$narrow_mtu"
            ip -n "${nodes[k + 1]}" link set "$rif" mtu "$narrow_mtu"
        fi
    done
    for ((k = 1; k <= routers; k++)); do
        ns=${nodes[k]}
        ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1 \
            net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
        [[ $default_icmp_limit -eq 1 ]] || ip netns exec "$ns" sysctl -qw net.ipv4.icmp_ratelimit=0
        ip -n "$ns" route add default via "10.0.$k.2"
        for ((j = 0; j < k - 1; j++)); do
            echo "route add 10.0.$j.0/24 via 10.0.$((k - 1)).1"
        done | ip -n "$ns" -batch -
        [[ $ipv6 -eq 0 ]] || routes6 "$k"
        [[ $extensions -eq 0 ]] || ip netns exec "$ns" sysctl -qw \
            net.ipv4.icmp_errors_extension_mask=1 net.ipv6.icmp.errors_extension_mask=1
    done
    ip -n "$destination_ns" route add default via "10.0.$routers.1"
    if [[ $ipv6 -eq 1 ]]; then
        ip -n "$destination_ns" -6 route add default via "$(address6 "$routers" 1)"
        ip netns exec "$destination_ns" sysctl -qw net.ipv6.icmp.ratelimit=0
        # The client's gateway: the first router, or the destination itself.
        local gateway_ns=${nodes[1]} gateway_side
        gateway_side=$(left_name 1)
        [[ $routers -eq 0 ]] && gateway_side=eth0
        [[ -n $tun_type ]] || ip -n "$gateway_ns" addr add fe80::2/64 dev "$gateway_side" nodad
    fi
    # A destination that refuses probes answers every one of them, also when
    # two bursts and another tool's probes come in quick succession.
    ip netns exec "$destination_ns" sysctl -qw net.ipv4.icmp_ratelimit=0 \
        net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=100000
    if [[ $default_route -eq 1 && -n $tun_type ]]; then
        [[ $ipv6_only -eq 1 ]] || ip -n "$client" route add default dev tun0
        [[ $ipv6 -eq 0 ]] || ip -n "$client" -6 route add default dev tun0
    elif [[ $default_route -eq 1 ]]; then
        [[ $ipv6_only -eq 1 ]] || ip -n "$client" route add default via 10.0.0.2
        [[ $ipv6 -eq 0 ]] || ip -n "$client" -6 route add default via fe80::2 dev "$client_if"
    fi
    if [[ $port == open ]]; then
        start_helper "$dir/listen.log" ip netns exec "$destination_ns" "$helper" listen \
            "$service_port"
    elif [[ $port == filtered ]]; then
        nft_in "$destination_ns" "table inet pf_port {
            chain input { type filter hook input priority 0; tcp dport $service_port drop; }
        }"
    fi
    if [[ $silent -gt 0 ]]; then
        nft_in "${nodes[silent]}" 'table inet pf_silent {
            chain output {
                type filter hook output priority 0;
                icmp type time-exceeded drop
                icmpv6 type time-exceeded drop
            }
        }'
    fi
    # The router in front of the narrow link drops what it says of packets
    # too big for it: larger packets vanish there without a word.
    if [[ $black_hole -eq 1 ]]; then
        nft_in "${nodes[narrow]}" 'table inet pf_black_hole {
            chain output {
                type filter hook output priority 0;
                icmp type destination-unreachable icmp code frag-needed drop
                icmpv6 type packet-too-big drop
            }
        }'
    fi
    # Before routing, so that a probe whose hop limit ends here is refused
    # too instead of timing out.
    if [[ $unreachable -gt 0 ]]; then
        nft_in "${nodes[unreachable]}" "table inet pf_unreachable {
            chain prerouting {
                type filter hook prerouting priority 0;
                ip daddr 10.0.$routers.2 reject with icmp type host-unreachable
                ip6 daddr $(address6 "$routers" 2) reject with icmpv6 type addr-unreachable
            }
        }"
    fi
    # Before routing, as a proxy's redirect is: the SYN is taken in whatever
    # TTL it has left.
    if [[ $proxy -gt 0 ]]; then
        start_helper "$dir/proxy.log" ip netns exec "${nodes[proxy]}" "$helper" listen 3128
        nft_in "${nodes[proxy]}" "table inet pf_proxy {
            chain prerouting {
                type nat hook prerouting priority dstnat;
                tcp dport $service_port redirect to :3128
            }
        }"
    fi

    if [[ $udp_listener -gt 0 ]]; then
        start_helper "$dir/udp-echo.log" ip netns exec "$destination_ns" "$helper" udp-echo \
            "$udp_listener"
    fi
    if [[ $udp_drop -gt 0 ]]; then
        nft_in "${nodes[udp_drop]}" 'table inet pf_udp_drop {
            chain forward { type filter hook forward priority 0; udp dport 443 drop; }
        }'
    fi

    local destination=10.0.$routers.2 client_address=10.0.0.1
    [[ $ipv6_only -eq 0 ]] || client_address=
    mkdir -p "/etc/netns/$client"
    printf '127.0.0.1 localhost\n%s destination.test\n' "$destination" >"/etc/netns/$client/hosts"
    if [[ $ipv6 -eq 1 ]]; then
        printf '%s destination.test\n%s destination6.test\n' "$(address6 "$routers" 2)" \
            "$(address6 "$routers" 2)" >>"/etc/netns/$client/hosts"
    fi
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$client/resolv.conf"

    local hops=() router_names=()
    for ((k = 1; k <= routers; k++)); do
        hops+=("10.0.$((k - 1)).2")
        router_names+=("${nodes[k]}")
    done
    hops+=("$destination")
    local gateway_if
    gateway_if=$(left_name 1)
    [[ $routers -eq 0 ]] && gateway_if=eth0
    local gateway_mac
    # Empty behind a tunnel.
    gateway_mac=$(ip netns exec "${nodes[1]}" cat "/sys/class/net/$gateway_if/address" 2>/dev/null || true)
    wait_for_links
    trap - ERR INT TERM
    cat <<OUT
name=$name
client=$client
client_if=$client_if
client_address=$client_address
gateway=10.0.0.2
gateway_mac=$gateway_mac
destination=$destination
destination_name=destination.test
destination_ns=$destination_ns
routers=${router_names[*]}
hops=${hops[*]}
OUT
    [[ $ipv6 -eq 0 ]] || print_ipv6 "$gateway_mac"
    [[ $extensions -eq 0 ]] || print_interfaces
    [[ $narrow -eq 0 ]] || echo "narrow_mtu=$narrow_mtu"
}

case ${1:-} in
    up) shift; up "$@" ;;
    rehash) [[ $# -ge 3 && $# -le 4 ]] || die "usage: testbed.sh rehash NAME SEED [h2|h4]"
        ecmp_rehash "$2" "$3" "${4:-}" ;;
    down) [[ $# -eq 2 ]] || die "usage: testbed.sh down NAME"; down "$2" ;;
    *) die "usage: testbed.sh up [options] | down NAME | rehash NAME SEED [h2|h4]" ;;
esac
