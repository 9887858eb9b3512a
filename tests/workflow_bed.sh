#!/bin/bash
# Runs a command in the client namespace of a test bed (testbed.sh) of four
# routers whose route mixes private and public-looking addresses:
#
#   hop 1  10.0.0.2       private
#   hop 2  198.51.100.20  public (router 2 answers from an address on its lo)
#   hop 3  10.0.2.2       private
#   hop 4  198.51.100.40  public
#   hop 5  203.0.113.80   the destination, named far.bed.test
#
# The client's hosts file names the public hops and points the public-address
# service and the whois servers at loopback addresses of the client, where
# the test itself serves them:
#   api.ipify.org   127.0.0.6:80
#   api6.ipify.org  [::1]:80 (the same service over IPv6)
#   whois.iana.org  127.0.0.2:43
#   whois.ripe.net  127.0.0.3:43
#
#   workflow_bed.sh BUILD_DIR [--tun | --ipv6 | --ipv6-only | --ecmp | --icmp-extensions | --proxy
#                             | --narrow-link]
#                   PROGRAM [ARGS...]
#
# With --tun the client reaches hop 1 through a tunnel (testbed.sh --tun).
# With --ipv6 every link has IPv6 too (testbed.sh --ipv6): hops 1-4 answer
# from 2001:db8:0:0::2 .. 2001:db8:0:3::2 (documentation, private) and the
# destination also from 2001:67c:2e8::80, a public-looking address that
# only its hosts file names: far6.bed.test. With --ipv6-only the client has
# IPv6 alone: no IPv4 address, no IPv4 route (testbed.sh --ipv6-only).
# With --ecmp the bed is testbed.sh's two diamonds of equal-cost paths
# instead, without the public hops and far.bed.test; the command also sees
# PATHFINCH_BED_BALANCERS and PATHFINCH_BED_DESTINATIONS.
# With --icmp-extensions the routers name the interface a probe came in on
# in their errors (testbed.sh --icmp-extensions); the command sees each
# router's in PATHFINCH_BED_INTERFACES, _IFINDEXES and _MTUS, hop 1 first.
# With --proxy router 3 (10.0.2.2) runs a transparent proxy for TCP port 80
# (testbed.sh --proxy-router 3): it answers SYNs in the destination's name.
# With --narrow-link the link after router 3 carries at most 1400 bytes
# (testbed.sh --narrow-link 3).
#
# PROGRAM is copied into a directory of its own first, so that the city
# database it writes beside itself is seen by no other test; the map page
# and its libraries are copied beside it. The command sees the bed's
# addresses in PATHFINCH_BED_* (the client's address and interface and the
# destination's namespace) and PATHFINCH_ARTIFACTS (BUILD_DIR/test-artifacts).
# Needs root.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
bed_options=()
if [[ ${1:-} == --proxy ]]; then
    bed_options+=(--proxy-router 3)
    shift
elif [[ ${1:-} == --narrow-link ]]; then
    bed_options+=(--narrow-link 3)
    shift
elif [[ ${1:-} =~ ^--(tun|ipv6|ipv6-only|ecmp|icmp-extensions)$ ]]; then
    bed_options+=("$1")
    shift
fi
program=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

run_dir=$(mktemp -d /tmp/pathfinch-workflow.XXXXXX)
bed=
cleanup() {
    [[ -n $bed ]] && "$here/testbed.sh" down "$bed"
    rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp "$program" "$run_dir/"
for data in google_map.html latency.html paths.html about.html map latency paths; do
    [[ -e $build/$data ]] && cp -r "$build/$data" "$run_dir/"
done
mkdir -p "$build/test-artifacts"

declare -A info
while IFS='=' read -r key value; do
    info[$key]=$value
done < <("$here/testbed.sh" up --routers 4 "${bed_options[@]}" --helper "$build/testbed_helper" \
    --owner $$)
bed=${info[name]}
read -r -a routers <<<"${info[routers]}"
client=${info[client]}

# A router answers with the source address of its routes back to the client;
# giving them a preferred source makes the hop public.
answer_from() {
    local ns=$1 address=$2 via=$3 prefix
    ip -n "$ns" addr add "$address/32" dev lo
    for prefix in $(ip -n "$ns" route show via "$via" | awk '{print $1}'); do
        ip -n "$ns" route replace "$prefix" via "$via" src "$address"
    done
}
if [[ -z ${info[balancers]:-} ]]; then
    answer_from "${routers[1]}" 198.51.100.20 10.0.1.1
    answer_from "${routers[3]}" 198.51.100.40 10.0.3.1
    ip -n "${info[destination_ns]}" addr add 203.0.113.80/32 dev lo
fi
if [[ -n ${info[destination6]:-} ]]; then
    ip -n "${info[destination_ns]}" addr add 2001:67c:2e8::80/128 dev lo nodad
    echo "2001:67c:2e8::80 far6.bed.test" >>"/etc/netns/$client/hosts"
fi

cat >>"/etc/netns/$client/hosts" <<'HOSTS'
203.0.113.80 far.bed.test
198.51.100.20 r2.bed.test
198.51.100.40 r4.bed.test
127.0.0.6 api.ipify.org
::1 api6.ipify.org
127.0.0.2 whois.iana.org
127.0.0.3 whois.ripe.net
HOSTS

status=0
ip netns exec "$client" env \
    PATHFINCH_BED_CLIENT_ADDRESS="${info[client_address]}" \
    PATHFINCH_BED_CLIENT_IF="${info[client_if]}" \
    PATHFINCH_BED_DESTINATION_NS="${info[destination_ns]}" \
    PATHFINCH_BED_BALANCERS="${info[balancers]:-}" \
    PATHFINCH_BED_DESTINATIONS="${info[destinations]:-}" \
    PATHFINCH_BED_INTERFACES="${info[interfaces]:-}" \
    PATHFINCH_BED_IFINDEXES="${info[ifindexes]:-}" \
    PATHFINCH_BED_MTUS="${info[mtus]:-}" \
    PATHFINCH_ARTIFACTS="$build/test-artifacts" \
    "$run_dir/$(basename "$program")" "$@" || status=$?
exit "$status"
