#!/bin/bash
# PathFinch run by an ordinary user, created here and removed afterwards, in
# the client namespace of a test bed: the window without the capture
# capabilities says what to do; with cap_net_raw,cap_net_admin=eip on the
# program files, pathfinch-cli and the window trace the bed.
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
for file in pathfinch-cli privileges_window_test google_map.html about.html map; do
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

check "the window without capabilities names the fix" window_as_user denied

setcap cap_net_raw,cap_net_admin=eip "$dir/pathfinch-cli"
setcap cap_net_raw,cap_net_admin=eip "$dir/privileges_window_test"

cli_output=$(as_user "$dir/pathfinch-cli" --no-lookup "${hops[-1]}" 2>/dev/null) || true
echo "$cli_output"
check "pathfinch-cli traces with capabilities" \
    grep -q "destination ${hops[-1]} reached" <<<"$cli_output"
check "the window traces with capabilities" window_as_user granted

echo "$failures failed"
[[ $failures -eq 0 ]]
