#!/bin/bash
# The window of the unpacked package (package_build), under a display:
#   - the installed pathfinch opens its window "PathFinch", whose class is
#     the launcher's StartupWMClass (so that the desktop shows it under its
#     launcher and icon), and keeps running while its pages load;
#   - TEST_PROGRAM, copied beside the installed programs, builds the same
#     window and checks that its pages and the map come from share/pathfinch.
#
#   package_window_test.sh BUILD_DIR TEST_PROGRAM
#
# Run it in a namespace without routes (netns.sh): the window asks for its
# public address while it is built.
set -euo pipefail

build=$(cd "$1" && pwd)
program=$2

dir=$(mktemp -d /tmp/pf-installed-window.XXXXXX)
window=
cleanup() {
    if [[ -n $window ]]; then
        kill "$window" 2>/dev/null || true
        wait "$window" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

# Linked, not copied; nothing here writes into the files.
cp -al "$build/package/root" "$dir/root"
cp "$program" "$dir/root/usr/bin/"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$dir/root/usr/share/applications/"*.desktop)

# xwininfo lists a top-level window as: id "title": ("instance" "Class") ...
window_line() {
    xwininfo -root -tree | grep -F '"PathFinch": ("' || true
}

installed_window_opens() {
    local line=
    "$dir/root/usr/bin/pathfinch" >"$dir/pathfinch.log" 2>&1 &
    window=$!
    for _ in $(seq 150); do
        line=$(window_line)
        [[ -n $line ]] && break
        sleep 0.2
    done
    [[ -n $line ]] || { echo "no window; the program said:" >&2; cat "$dir/pathfinch.log" >&2; return 1; }
    echo "$line"
    [[ $line == *"(\"$wm_class\" "* ]] || { echo "class is not '$wm_class'" >&2; return 1; }
    sleep 2
    kill -0 "$window" || { echo "the window ended:" >&2; cat "$dir/pathfinch.log" >&2; return 1; }
    kill "$window"
    wait "$window" 2>/dev/null || true
    window=
}

check "the installed pathfinch opens its window, of the launcher's class" installed_window_opens
check "the installed window finds its pages and draws the map from share/pathfinch" \
    env PATHFINCH_ARTIFACTS="$build/test-artifacts" "$dir/root/usr/bin/$(basename "$program")"

echo "$failures failed"
[[ $failures -eq 0 ]]
