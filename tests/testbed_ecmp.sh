# Sourced by testbed.sh: the bed of `testbed.sh up --ecmp`, two diamonds of
# equal-cost paths whose routers balance per flow (a multipath route and
# fib_multipath_hash_policy=1, which hashes addresses, protocol and ports):
#
#   client - h1 - h2 =< h3a, h3b >= h4 =< h5a, h5b, h5c >= h6 - destination
#
# h2 spreads flows over two branches (hop 3), h4 over three (hop 5). Every
# router sends its answers back to the client along one fixed way (h4 by
# h3a, h6 by h5a), so each router answers from one address: its side towards
# the client.
#
# Addressing: client-h1 10.0.0.0/24 (client .1, h1 .2), h1-h2 10.0.1.0/24,
# h2-h3x 10.1.x.0/24, h3x-h4 10.2.x.0/24, h4-h5y 10.3.y.0/24, h5y-h6
# 10.4.y.0/24 (left side .1, right side .2), h6-destination 10.0.9.0/24.
# The destination answers on 10.0.9.2 and on 10.9.0.1 to 10.9.0.16, so
# that a test can pick one for which two flows take different branches.
#
# Printed beside the usual keys: hops (per hop the addresses it answers
# from, branches joined by "|"), balancers (the namespaces of h2 and h4,
# where `ip route get ... iif left ipproto ...` tells a flow's branch) and
# destinations (the 16 extra addresses).
#
# --lossy-branch and --slow-branch make one branch router drop part of
# what it forwards, or delay its link onward; `testbed.sh rehash` gives the
# balancers a new flow hash seed mid-run (see testbed.sh).
#
# With --ipv6 every link also has IPv6: NET 10.A.B.0/24 has 2001:db8:A:B::/64
# (left ::1, right ::2), the extra destinations are 2001:db8:9::1 to ::16,
# and h2 and h4 balance IPv6 flows too: h2 with
# net.ipv6.fib_multipath_hash_policy=0 (addresses, flow label and next
# header: only the flow label tells a flow of TCP probes from another),
# h4 with 1 (addresses, protocol and ports). Printed as well:
# client_address6, destination6, destination6_name, hops6 (as hops) and
# destinations6.

# ecmp_link LEFT_NS LEFT_IF RIGHT_NS RIGHT_IF NET: a veth pair on NET.0/24,
# the left side .1, the right side .2.
ecmp_link() {
    ip link add name "$2" netns "$1" type veth peer name "$4" netns "$3"
    ip -n "$1" addr add "$5.1/24" dev "$2"
    ip -n "$3" addr add "$5.2/24" dev "$4"
    if [[ $ipv6 -eq 1 ]]; then
        ip -n "$1" addr add "$(ecmp_net6 "$5")::1/64" dev "$2" nodad
        ip -n "$3" addr add "$(ecmp_net6 "$5")::2/64" dev "$4" nodad
    fi
    ip -n "$1" link set "$2" up
    ip -n "$3" link set "$4" up
}

# ecmp_net6 NET: the IPv6 prefix (without "::") of the IPv4 NET 10.A.B,
# as RFC 5952 writes its addresses.
ecmp_net6() {
    local a b
    IFS=. read -r _ a b <<<"$1"
    if [[ $a -eq 0 && $b -eq 0 ]]; then echo 2001:db8; else echo "2001:db8:$a:$b"; fi
}

# ecmp_router NS: forwards, does not check the way back of what it forwards,
# and (unless the default limit is kept) answers without a rate limit.
ecmp_router() {
    ip netns exec "$1" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.rp_filter=0 \
        net.ipv4.conf.default.rp_filter=0
    [[ $default_icmp_limit -eq 1 ]] || ip netns exec "$1" sysctl -qw net.ipv4.icmp_ratelimit=0
    [[ $ipv6 -eq 1 ]] || return 0
    ip netns exec "$1" sysctl -qw net.ipv6.conf.all.forwarding=1
    [[ $default_icmp_limit -eq 1 ]] || ip netns exec "$1" sysctl -qw net.ipv6.icmp.ratelimit=0
}

# ecmp_routes6: the IPv6 routes, as the IPv4 ones. Linux answers an IPv6
# packet from the address it came in on unless the route back names a
# source: h4 and h6, which many branches lead into, name theirs, so that
# each router answers from one address as over IPv4.
ecmp_routes6() {
    local x
    ip -n "$c" -6 route add default via 2001:db8::2
    ip -n "$h1" -6 route add default via 2001:db8:0:1::2
    ip -n "$h2" -6 route add default nexthop via 2001:db8:1:1::2 nexthop via 2001:db8:1:2::2
    ip -n "$h2" -6 route add 2001:db8::/64 via 2001:db8:0:1::1
    for x in 1 2; do
        ip -n "${branch3[x - 1]}" -6 route add default via "2001:db8:2:$x::2"
        ip -n "${branch3[x - 1]}" -6 route add 2001:db8::/64 via "2001:db8:1:$x::1"
    done
    ip -n "$h4" -6 route add default nexthop via 2001:db8:3:1::2 nexthop via 2001:db8:3:2::2 \
        nexthop via 2001:db8:3:3::2
    ip -n "$h4" -6 route add 2001:db8::/64 via 2001:db8:2:1::1 src 2001:db8:2:1::2
    for x in 1 2 3; do
        ip -n "${branch5[x - 1]}" -6 route add default via "2001:db8:4:$x::2"
        ip -n "${branch5[x - 1]}" -6 route add 2001:db8::/64 via "2001:db8:3:$x::1"
    done
    ip -n "$h6" -6 route add default via 2001:db8:0:9::2
    ip -n "$h6" -6 route add 2001:db8::/64 via 2001:db8:4:1::1 src 2001:db8:4:1::2
    ip netns exec "$h2" sysctl -qw net.ipv6.fib_multipath_hash_policy=0
    ip netns exec "$h4" sysctl -qw net.ipv6.fib_multipath_hash_policy=1
    ip -n "$d" -6 route add default via 2001:db8:0:9::1
    for x in $(seq 16); do
        ip -n "$d" addr add "2001:db8:9::$x/128" dev eth0 nodad
        destinations6+=("2001:db8:9::$x")
    done
    ip netns exec "$d" sysctl -qw net.ipv6.icmp.ratelimit=0
    printf '2001:db8:0:9::2 destination6.test\n' >>"/etc/netns/$c/hosts"
}

# ecmp_router_address ROUTER: the address branch router h3a .. h5c answers from.
ecmp_router_address() {
    case $1 in
        h3a) echo 10.1.1.2 ;; h3b) echo 10.1.2.2 ;;
        h5a) echo 10.3.1.2 ;; h5b) echo 10.3.2.2 ;; h5c) echo 10.3.3.2 ;;
    esac
}

# ecmp_next_link LEFT_NS LEFT_IF RIGHT_NS RIGHT_IF NET ROUTER: ecmp_link,
# or for the --slow-branch router a TAP pair whose helper delays both ways
# (the way back never takes this link).
ecmp_next_link() {
    if [[ -z $slow_branch || ${slow_branch%%:*} != "$6" ]]; then
        ecmp_link "$1" "$2" "$3" "$4" "$5"
        return
    fi
    local a=${name}s0a b=${name}s0b
    start_helper "$dir/slow.log" "$helper" delay "${slow_branch#*:}" "$a" "$b"
    ip link set "$a" netns "$1"
    ip -n "$1" link set "$a" name "$2"
    ip link set "$b" netns "$3"
    ip -n "$3" link set "$b" name "$4"
    ip -n "$1" addr add "$5.1/24" dev "$2"
    ip -n "$3" addr add "$5.2/24" dev "$4"
    if [[ $ipv6 -eq 1 ]]; then
        ip -n "$1" addr add "$(ecmp_net6 "$5")::1/64" dev "$2" nodad
        ip -n "$3" addr add "$(ecmp_net6 "$5")::2/64" dev "$4" nodad
    fi
    ip -n "$1" link set "$2" up
    ip -n "$3" link set "$4" up
}

# ecmp_lossy: the --lossy-branch router drops its share of what it
# forwards from the client's side. A probe whose TTL ends there is answered
# before the forward hook, so the router's own answers are not lost.
ecmp_lossy() {
    local ns=$name-${lossy_branch%%:*} pct=${lossy_branch#*:}
    nft_in "$ns" "table inet pf_lossy {
        chain forward {
            type filter hook forward priority 0;
            iifname \"left\" counter numgen random mod 100 < $pct counter drop
        }
    }"
}

# ecmp_rehash NAME SEED [h2|h4]: a new flow hash seed on the balancers.
ecmp_rehash() {
    local name=$1 seed=$2 which=${3:-} ns
    [[ -n $name && $name != */* && $seed =~ ^[0-9]+$ ]] || die "bad name '$name' or seed '$seed'"
    [[ -z $which || $which =~ ^h[24]$ ]] || die "rehash takes h2 or h4"
    for ns in "$name-h2" "$name-h4"; do
        [[ -z $which || $ns == "$name-$which" ]] || continue
        ip netns exec "$ns" sysctl -qw "net.ipv4.fib_multipath_hash_seed=$seed"
    done
}

ecmp_up() {
    local c=$name-c d=$name-d ns x
    local routers=("$name-h1" "$name-h2" "$name-h3a" "$name-h3b" "$name-h4" "$name-h5a"
                   "$name-h5b" "$name-h5c" "$name-h6")
    local h1=${routers[0]} h2=${routers[1]} h4=${routers[4]} h6=${routers[8]}
    local branch3=("$name-h3a" "$name-h3b") branch5=("$name-h5a" "$name-h5b" "$name-h5c")
    local xs=(a b c)
    for ns in "$c" "${routers[@]}" "$d"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
        # Before the links: their addresses are usable at once.
        [[ $ipv6 -eq 0 ]] || ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 \
            net.ipv6.conf.default.accept_dad=0
    done
    for ns in "${routers[@]}"; do ecmp_router "$ns"; done

    ecmp_link "$c" eth0 "$h1" left 10.0.0
    ecmp_link "$h1" right "$h2" left 10.0.1
    for x in 1 2; do
        ecmp_link "$h2" "b$x" "${branch3[x - 1]}" left "10.1.$x"
        ecmp_next_link "${branch3[x - 1]}" right "$h4" "a$x" "10.2.$x" "h3${xs[x - 1]}"
    done
    for x in 1 2 3; do
        ecmp_link "$h4" "b$x" "${branch5[x - 1]}" left "10.3.$x"
        ecmp_next_link "${branch5[x - 1]}" right "$h6" "a$x" "10.4.$x" "h5${xs[x - 1]}"
    done
    ecmp_link "$h6" right "$d" eth0 10.0.9

    ip -n "$c" route add default via 10.0.0.2
    ip -n "$h1" route add default via 10.0.1.2
    ip -n "$h2" route add default nexthop via 10.1.1.2 nexthop via 10.1.2.2
    ip -n "$h2" route add 10.0.0.0/24 via 10.0.1.1
    for x in 1 2; do
        ip -n "${branch3[x - 1]}" route add default via "10.2.$x.2"
        ip -n "${branch3[x - 1]}" route add 10.0.0.0/24 via "10.1.$x.1"
    done
    ip -n "$h4" route add default nexthop via 10.3.1.2 nexthop via 10.3.2.2 nexthop via 10.3.3.2
    ip -n "$h4" route add 10.0.0.0/24 via 10.2.1.1
    for x in 1 2 3; do
        ip -n "${branch5[x - 1]}" route add default via "10.4.$x.2"
        ip -n "${branch5[x - 1]}" route add 10.0.0.0/24 via "10.3.$x.1"
    done
    ip -n "$h6" route add default via 10.0.9.2
    ip -n "$h6" route add 10.0.0.0/24 via 10.4.1.1
    for ns in "$h2" "$h4"; do
        ip netns exec "$ns" sysctl -qw net.ipv4.fib_multipath_hash_policy=1
    done

    ip -n "$d" route add default via 10.0.9.1
    local destinations=()
    for x in $(seq 16); do
        ip -n "$d" addr add "10.9.0.$x/32" dev eth0
        destinations+=("10.9.0.$x")
    done
    ip netns exec "$d" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_msgs_per_sec=100000 \
        net.ipv4.icmp_msgs_burst=100000
    if [[ $port == open ]]; then
        start_helper "$dir/listen.log" ip netns exec "$d" "$helper" listen "$service_port"
    elif [[ $port == filtered ]]; then
        nft_in "$d" "table inet pf_port {
            chain input { type filter hook input priority 0; tcp dport $service_port drop; }
        }"
    fi

    [[ -z $lossy_branch ]] || ecmp_lossy
    mkdir -p "/etc/netns/$c"
    printf '127.0.0.1 localhost\n10.0.9.2 destination.test\n' >"/etc/netns/$c/hosts"
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$c/resolv.conf"
    local destinations6=()
    [[ $ipv6 -eq 0 ]] || ecmp_routes6
    wait_for_links
    trap - ERR INT TERM
    cat <<OUT
name=$name
client=$c
client_if=eth0
client_address=10.0.0.1
gateway=10.0.0.2
gateway_mac=$(ip netns exec "$h1" cat /sys/class/net/left/address)
destination=10.0.9.2
destination_name=destination.test
destination_ns=$d
routers=${routers[*]}
hops=10.0.0.2 10.0.1.2 10.1.1.2|10.1.2.2 10.2.1.2 10.3.1.2|10.3.2.2|10.3.3.2 10.4.1.2 10.0.9.2
balancers=$h2 $h4
destinations=${destinations[*]}
OUT
    [[ -z $lossy_branch ]] || echo "lossy_branch=$(ecmp_router_address "${lossy_branch%%:*}")"
    [[ -z $slow_branch ]] || echo "slow_branch=$(ecmp_router_address "${slow_branch%%:*}")"
    [[ $ipv6 -eq 1 ]] || return 0
    cat <<OUT
client_address6=2001:db8::1
destination6=2001:db8:0:9::2
destination6_name=destination6.test
hops6=2001:db8::2 2001:db8:0:1::2 2001:db8:1:1::2|2001:db8:1:2::2 2001:db8:2:1::2 2001:db8:3:1::2|2001:db8:3:2::2|2001:db8:3:3::2 2001:db8:4:1::2 2001:db8:0:9::2
destinations6=${destinations6[*]}
OUT
}
