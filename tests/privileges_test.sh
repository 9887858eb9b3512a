#!/bin/bash
# PathFinch run by an ordinary user, created here and removed afterwards, in
# the client namespace of a test bed. The window and pathfinch-cli carry no
# capabilities; only the probe helper beside them does. Without
# cap_net_raw=ep on the helper both say what to do; with it both trace the
# bed through the helper, which ends with a client killed in the middle of a
# trace (the window's own test kills the helper instead).
#
#   privileges_test.sh BUILD_DIR
#
# File capabilities count only for a program on a mount without nosuid, in
# a directory the user can reach, so the programs and their data files are
# copied to such a directory first. Needs root and xvfb-run.
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[[ $EUID -eq 0 ]] || { echo "privileges_test: needs root" >&2; exit 2; }

user=pfuser$$
dir=
bed=
cleanup() {
    [[ -n $bed ]] && "$here/testbed.sh" down "$bed"
    [[ -n $dir ]] && rm -rf "$dir"
    userdel "$user" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --user-group "$user"

for parent in /tmp /var/tmp "$build"; do
    if ! findmnt -n -o OPTIONS --target "$parent" | tr ',' '\n' | grep -qx nosuid; then
        dir=$(mktemp -d "$parent/pathfinch-privileges.XXXXXX")
        break
    fi
done
[[ -n $dir ]] || { echo "privileges_test: no mount without nosuid for the programs" >&2; exit 1; }
chmod 755 "$dir"
for file in pathfinch-cli pathfinch-probe privileges_window_test google_map.html about.html map; do
    [[ -e $build/$file ]] && cp -r "$build/$file" "$dir/"
done
mkdir "$dir/home"
chown "$user:$user" "$dir/home"

declare -A info
while IFS='=' read -r key value; do
    info[$key]=$value
done < <("$here/testbed.sh" up --routers 3 --helper "$build/testbed_helper" --owner $$)
bed=${info[name]}
read -r -a hops <<<"${info[hops]}"

# Root's capabilities end at the change of user; the programs' own file
# capabilities are what the user gets. In sanitizer builds the window test
# switches its own leak check off (see privileges_window_test.cpp).
as_user() {
    ip netns exec "${info[client]}" setpriv --reuid="$user" --regid="$user" --init-groups \
        --inh-caps=-all env HOME="$dir/home" PF_BED_HOPS="${info[hops]}" "$@"
}
window_as_user() {  # window_as_user granted|denied
    as_user env PF_EXPECT_CAPTURE="$1" xvfb-run -a "$dir/privileges_window_test"
}

no_capabilities() { [[ -z $(getcap "$@") ]]; }
check "the programs carry no capabilities" \
    no_capabilities "$dir/pathfinch-cli" "$dir/privileges_window_test" "$build/pathfinch"
fix="setcap cap_net_raw=ep $dir/pathfinch-probe"

check "the window without the helper's capability names the fix" window_as_user denied
denied=$(as_user "$dir/pathfinch-cli" --no-lookup "${hops[-1]}" 2>&1 >/dev/null) && status=0 || status=$?
check "pathfinch-cli without the helper's capability names the fix and exits 2" \
    test "$status" -eq 2 -a "$(tail -n 1 <<<"$denied")" = \
        "pathfinch-cli: capturing frames needs privileges: run as root, or once: $fix"

setcap cap_net_raw=ep "$dir/pathfinch-probe"
check "the helper carries cap_net_raw alone" \
    test "$(getcap "$dir/pathfinch-probe")" = "$dir/pathfinch-probe cap_net_raw=ep"

cli_output=$(as_user "$dir/pathfinch-cli" --no-lookup "${hops[-1]}" 2>/dev/null) || true
echo "$cli_output"
check "pathfinch-cli traces through the helper" \
    grep -q "destination ${hops[-1]} reached" <<<"$cli_output"
check "the window traces through the helper" window_as_user granted

# A destination that never answers keeps the trace running; the client is
# killed in the middle of it, and its helper must go too.
helper_running() { pgrep -u "$user" -x pathfinch-probe >/dev/null; }
silent=${hops[-1]%.*}.99
as_user "$dir/pathfinch-cli" --no-lookup --wait 30 "$silent" >/dev/null 2>&1 &
client=$!
for _ in $(seq 100); do helper_running && break; sleep 0.05; done
check "the helper runs while the client traces" helper_running
pkill -KILL -u "$user" -x pathfinch-cli || true
wait "$client" 2>/dev/null || true
helper_gone() {
    local i
    for i in $(seq 60); do helper_running || return 0; sleep 0.05; done
    return 1
}
check "the helper ends with its client" helper_gone

echo "$failures failed"
[[ $failures -eq 0 ]]
