#!/bin/bash
# A real `dpkg -i` of the package and a `dpkg --purge`, in a throw-away
# mount namespace without network: /usr, /etc and /var are overlays there,
# whose changes live in a tmpfs of that namespace and go with it, so that
# this machine keeps its files and its package database as they were.
# Checks that the post-install step gives the capturing programs their
# capabilities, that removal takes them off first (also from a hard link),
# and that the purge leaves no file behind and deletes none of the machine's.
#
#   package_dpkg_test.sh DEB
#
# Needs root.
set -euo pipefail

if [[ ${1:-} != --inside ]]; then
    [[ $EUID -eq 0 ]] || { echo "package_dpkg_test: needs root" >&2; exit 2; }
    deb=$(realpath "$1")
    scratch=$(mktemp -d /tmp/pf-dpkg.XXXXXX)
    status=0
    unshare --mount --net --propagation private "$0" --inside "$deb" "$scratch" || status=$?
    rmdir "$scratch"
    exit "$status"
fi

deb=$2
scratch=$3
die() { echo "package_dpkg_test: $*" >&2; exit 1; }

# --- The throw-away system. lower/ shows the machine's own files.
mount -t tmpfs tmpfs "$scratch"
for dir in usr etc var; do
    mkdir -p "$scratch/lower/$dir" "$scratch/$dir/upper" "$scratch/$dir/work"
    mount --bind "/$dir" "$scratch/lower/$dir"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work" "/$dir"
done
# Nothing goes on unless every place dpkg and its triggers write to is one
# of these overlays.
for place in /usr /usr/bin /usr/share /usr/local /etc /var /var/lib/dpkg /var/cache /var/log; do
    [[ $(findmnt -n -o FSTYPE --target "$place") == overlay ]] || die "$place is not an overlay"
done

failures=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

capture_programs=(/usr/bin/pathfinch-probe)
link=/usr/local/bin/pathfinch-probe-link

installed() {
    [[ $(dpkg-query -W -f '${Status}' pathfinch 2>/dev/null) == "install ok installed" ]]
}

has_capabilities() {  # has_capabilities FILE
    local caps
    caps=$(getcap "$1")
    [[ $caps == *cap_net_raw=ep ]] || { echo "$1: '$caps'" >&2; return 1; }
}

all_capture_programs_have_capabilities() {
    local program
    for program in "${capture_programs[@]}"; do has_capabilities "$program" || return 1; done
}

manual_page_found() {
    [[ $(man -w pathfinch-cli) == /usr/share/man/man1/pathfinch-cli.1.gz ]]
}

not_installed() { ! installed; }

no_capabilities() {  # no_capabilities FILE
    [[ -z $(getcap "$1") ]]
}

every_file_is_there() {
    local file
    while read -r file; do
        [[ -e $file ]] || { echo "missing: $file" >&2; return 1; }
    done < <(dpkg -L pathfinch)
}

# Files of the package that are still there, and directories of its own
# (no other package's files live under share/pathfinch or doc/pathfinch).
files_left() {
    local file left=0
    while read -r file; do
        if [[ -e $file && ! -d $file ]] ||
            [[ -d $file && ( $file == /usr/share/pathfinch* || $file == /usr/share/doc/pathfinch* ) ]]; then
            echo "left behind: $file" >&2
            left=1
        fi
    done <"$scratch/files"
    return $left
}

# What the install and purge changed on the machine: files that were not
# there before, and files of the machine that were deleted (whiteouts),
# other than dpkg's own records and logs and the caches its triggers keep.
machine_changes() {
    local dir changes
    changes=$(for dir in usr etc var; do
        (cd "$scratch/$dir/upper" && find . ! -type d -printf "/$dir/%P %y\n")
    done | while read -r path type; do
        case $path in
            /var/lib/dpkg/* | /var/log/* | /var/cache/*) continue ;;
        esac
        if [[ $type == c ]]; then
            echo "deleted: $path"
        elif [[ ! -e $scratch/lower$path && ! -L $scratch/lower$path ]]; then
            echo "new: $path"
        fi
    done)
    [[ -z $changes ]] || { echo "$changes" >&2; return 1; }
}

check "dpkg -i installs the package" dpkg -i "$deb"
check "it is installed" installed
check "every file of the package is there" every_file_is_there
check "the post-install step gives the capturing programs their capabilities" \
    all_capture_programs_have_capabilities
check "the installed manual page is found" manual_page_found

dpkg -L pathfinch >"$scratch/files"
ln /usr/bin/pathfinch-probe "$link"
check "a hard link shares the capabilities" has_capabilities "$link"
check "dpkg --purge removes it" dpkg --purge pathfinch
check "it is no longer installed" not_installed
check "the hard link lost the capabilities on removal" no_capabilities "$link"
rm -f "$link"
check "no file of the package is left" files_left
check "the machine has no new file and lost none" machine_changes

echo "$failures failed"
[[ $failures -eq 0 ]]
