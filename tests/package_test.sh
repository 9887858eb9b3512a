#!/bin/bash
# The Debian package of a build directory, as a user's machine gets it.
#
#   package_test.sh build BUILD_DIR DEB
#       Builds the package DEB with cpack when anything it installs changed
#       since it was built, and unpacks it into BUILD_DIR/package/root
#       (dpkg -x), where the other package tests find it.
#   package_test.sh contents BUILD_DIR DEB VERSION
#       Checks the control fields, the file list, the maintainer scripts, the
#       launcher and the AppStream metadata (with their validators), the
#       icons, the manual pages and the About page of the unpacked package.
#
# Neither needs root or a display.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
deb=$3
root=$build/package/root
app_id=io.github.pathfinch.PathFinch

failures=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

# cpack builds into a staging tree of its own every time, which takes a
# while for the city database; an install into a kept tree of our own says
# cheaply whether any installed file changed.
build_package() {
    local changed
    changed=$(DESTDIR=$build/package/stage cmake --install "$build" --prefix /usr |
        grep -c '^-- Installing' || true)
    if [[ ! -f $deb || $changed -gt 0 || $build/CPackConfig.cmake -nt $deb ||
        $build/deb/postinst -nt $deb || $build/deb/prerm -nt $deb ]]; then
        rm -f "$deb"
        (cd "$build" && cpack --config CPackConfig.cmake) || return 1
    else
        echo "package up to date: $deb"
    fi
    rm -rf "$root"
    dpkg -x "$deb" "$root"
}

expected_files() {
    local size
    printf '%s\n' usr/bin/pathfinch usr/bin/pathfinch-cli usr/bin/pathfinch-probe \
        usr/share/applications/$app_id.desktop \
        usr/share/metainfo/$app_id.metainfo.xml \
        usr/share/icons/hicolor/scalable/apps/$app_id.svg \
        usr/share/man/man1/pathfinch.1.gz usr/share/man/man1/pathfinch-cli.1.gz \
        'usr/lib/systemd/system/pathfinch-metrics@.service' \
        usr/share/pathfinch/about.html usr/share/pathfinch/google_map.html \
        usr/share/pathfinch/latency.html usr/share/pathfinch/paths.html \
        usr/share/pathfinch/dbip-city-lite.mmdb usr/share/pathfinch/dbip-city-lite-ipv6.mmdb \
        usr/share/pathfinch/ip-asn.dat \
        usr/share/pathfinch/map/{countries-110m.js,leaflet.css,leaflet.js,topojson-client.min.js} \
        usr/share/pathfinch/latency/{uPlot.iife.min.js,uPlot.min.css} \
        usr/share/pathfinch/paths/cytoscape.min.js \
        usr/share/doc/pathfinch/{dbip-city-lite,leaflet,topojson-client,world-atlas,uplot,cytoscape}.LICENSE \
        usr/share/doc/pathfinch/ip-asn/{DBIP-LICENSE,NRO_LICENSE,ROUTEVIEWS-LICENSE,MODIFICATIONS}
    for size in 16 24 32 48 64 128 256; do
        echo "usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    done
}

field_is() {  # field_is NAME VALUE
    local value
    value=$(dpkg-deb -f "$deb" "$1")
    [[ $value == "$2" ]] || { echo "$1: '$value', expected '$2'" >&2; return 1; }
}

# dpkg-shlibdeps found the libraries the programs link; setcap is there for
# the post-install step.
depends_on_libraries() {
    local depends package
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libcap2-bin libpcap0.8 libgeoip1 libmaxminddb0 libwxgtk3.2-1 \
        libwxgtk-webview3.2-1 libwebkit2gtk-4.0-37 libmicrohttpd12 libc6; do
        grep -qE "(^|, )$package( |,|$)" <<<"$depends" || { echo "Depends lacks $package: $depends" >&2; return 1; }
    done
}

same_files() {
    diff <(expected_files | sort) \
        <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort)
}

# Both maintainer scripts are executable shell and name exactly the two
# programs that capture.
maintainer_scripts() {
    local dir script status=0
    dir=$(mktemp -d)
    dpkg-deb -e "$deb" "$dir"
    for script in postinst prerm; do
        if ! [[ -x $dir/$script ]] || ! sh -n "$dir/$script" ||
            ! grep -qx '    for program in /usr/bin/pathfinch-probe; do' \
                "$dir/$script"; then
            echo "$script:" >&2
            cat "$dir/$script" >&2
            status=1
        fi
    done
    # shellcheck disable=SC2016  # the scripts' own variable
    grep -qF 'setcap cap_net_raw=ep "$program"' "$dir/postinst" &&
        grep -qF 'setcap -r "$program"' "$dir/prerm" || status=1
    rm -rf "$dir"
    return $status
}

desktop_entry() {
    local entry=$root/usr/share/applications/$app_id.desktop output
    if ! output=$(desktop-file-validate "$entry" 2>&1) || [[ -n $output ]]; then
        echo "$output" >&2
        return 1
    fi
    grep -qx 'Exec=pathfinch' "$entry" && grep -qx "Icon=$app_id" "$entry" &&
        grep -qx 'Categories=Network;Monitor;' "$entry" &&
        grep -q '^Keywords=.*traceroute;.*route;' "$entry"
}

# validate-tree also checks that the launcher the metadata names is there.
appstream_metadata() {
    appstreamcli validate-tree --no-net "$root/usr" &&
        grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml"
}

# Every PNG is the size its directory names (width and height are bytes 16
# to 23 of the file, big-endian).
icon_sizes() {
    local png size dimensions
    for png in "$root"/usr/share/icons/hicolor/*x*/apps/"$app_id".png; do
        size=$(basename "$(dirname "$(dirname "$png")")")
        dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [[ $dimensions == "$size" ]] || { echo "$png is $dimensions" >&2; return 1; }
    done
}

# Formatted without warnings; the CLI's page names every option its --help
# names.
manual_pages() {
    local page warnings option text
    for page in pathfinch pathfinch-cli; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l \
            "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [[ -z $warnings ]] || { echo "$page.1: $warnings" >&2; return 1; }
    done
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/pathfinch-cli.1.gz" 2>/dev/null)
    for option in $("$root/usr/bin/pathfinch-cli" --help | grep -oE -- '--[a-z-]+' | sort -u); do
        grep -q -- "$option" <<<"$text" || { echo "pathfinch-cli.1 lacks $option" >&2; return 1; }
    done
}

control_fields() {
    field_is Package pathfinch && field_is Version "$version" &&
        field_is Architecture "$(dpkg --print-architecture)" && field_is Section net &&
        [[ -n $(dpkg-deb -f "$deb" Maintainer) ]]
}

case $mode in
build)
    build_package
    ;;
contents)
    version=$4
    check "package, version, architecture and section" control_fields
    check "depends on the libraries it links and on setcap" depends_on_libraries
    check "installs exactly the expected files under /usr" same_files
    check "the maintainer scripts give and take the capture capabilities" maintainer_scripts
    check "the launcher passes desktop-file-validate" desktop_entry
    check "the metadata passes appstreamcli validate-tree" appstream_metadata
    check "the icons have the sizes they are filed under" icon_sizes
    check "the manual pages format without warnings" manual_pages
    check "the About page shows the version" \
        grep -q "<p>Version $version</p>" "$root/usr/share/pathfinch/about.html"
    echo "$failures failed"
    [[ $failures -eq 0 ]]
    ;;
*)
    echo "package_test.sh: unknown mode '$mode'" >&2
    exit 2
    ;;
esac
