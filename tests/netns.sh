#!/bin/bash
# Runs a command inside a network namespace of its own, so that whatever it
# sends stays on this machine, and removes the namespace afterwards.
#
#   tests/netns.sh [--addr CIDR]... [--host NAME=ADDR]... [--resolver ADDR]
#                  [--name PREFIX] [--] command [args...]
#
#   --addr CIDR       an interface in the namespace carrying this address
#                     (one interface per --addr); test servers bind to it
#   --host NAME=ADDR  a line of the namespace's hosts file
#   --resolver ADDR   the namespace's resolver (default 127.0.0.1, inside the
#                     namespace, so that a name not in the hosts file fails
#                     at once instead of leaving the machine)
#   --name PREFIX     prefix of the namespace's name (default pf)
#
# The namespace has its loopback up and no route beyond its own addresses.
# The command sees the namespace's name in PATHFINCH_NETNS and its exit
# status is returned. Needs root.
set -euo pipefail

prefix=pf
resolver=127.0.0.1
addrs=()
hosts=()
while (($#)); do
    case $1 in
        --addr) addrs+=("$2"); shift 2 ;;
        --host) hosts+=("$2"); shift 2 ;;
        --resolver) resolver=$2; shift 2 ;;
        --name) prefix=$2; shift 2 ;;
        --) shift; break ;;
        -*) echo "netns.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if (($# == 0)); then
    echo "netns.sh: no command given" >&2
    exit 2
fi
if ((EUID != 0)); then
    echo "netns.sh: network namespaces need root" >&2
    exit 2
fi

# Names carry the creating shell's pid: a namespace whose creator is gone was
# left by a run that was killed (a ctest time-out), and is removed here.
remove_namespace() {
    local ns=$1 pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    if [[ -n $pids ]]; then
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
    fi
    ip netns delete "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
}
for old in $(ip netns list | awk '{print $1}' | grep -E "^pfns-[a-z0-9_]+-[0-9]+-[0-9]+$" || true); do
    creator=${old%-*}
    creator=${creator##*-}
    kill -0 "$creator" 2>/dev/null || remove_namespace "$old"
done

ns="pfns-$prefix-$$-$RANDOM"
trap 'remove_namespace "$ns"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$ns"
mkdir -p "/etc/netns/$ns"
{
    echo "127.0.0.1 localhost"
    for h in "${hosts[@]}"; do
        echo "${h#*=} ${h%%=*}"
    done
} >"/etc/netns/$ns/hosts"
echo "nameserver $resolver" >"/etc/netns/$ns/resolv.conf"

ip -n "$ns" link set lo up
i=0
for a in "${addrs[@]}"; do
    # A veth pair with both ends inside: these kernels may lack dummy links.
    ip -n "$ns" link add "pf$i" type veth peer name "pf${i}peer"
    ip -n "$ns" addr add "$a" dev "pf$i"
    ip -n "$ns" link set "pf${i}peer" up
    ip -n "$ns" link set "pf$i" up
    i=$((i + 1))
done

# Not exec: the trap must outlive the command.
status=0
PATHFINCH_NETNS=$ns ip netns exec "$ns" "$@" || status=$?
exit "$status"
