# The one list of what PathFinch needs from Debian and npm. Sourced by
# scripts/run and scripts/test, which both call pathfinch_install_deps (at the
# end of this file): add a package to the list, or a step to that function.
PATHFINCH_APT_PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  libwebkit2gtk-4.0-dev   # map scripts straight to WebKit (page_script_webkit.cpp)
  libpcap-dev libgeoip-dev libmaxminddb-dev
  nlohmann-json3-dev tcpdump
  clang libclang-rt-dev   # scripts/fuzz: libFuzzer
  locales                 # localedef sources for the comma-locale tests
  libgtest-dev
  xvfb xauth
  libcap2-bin iproute2
  librsvg2-bin                       # the icon's PNG sizes, rendered at build time
  desktop-file-utils appstream man-db x11-utils   # package tests: validators, xwininfo
  chromium
  traceroute tcptraceroute mtr-tiny nftables valgrind python3   # scripts/bench
  dublin-traceroute scamper          # scripts/bench: the multipath discovery peers
  iputils-tracepath                  # scripts/bench: the path MTU peer
  libmicrohttpd-dev       # pathfinch-cli --metrics: the /metrics HTTP server
  prometheus curl         # the metrics bed test: the real scraper, promtool, its HTTP API
)

# --- npm: package.json and package-lock.json at the top of the tree (map
# page libraries, location database, browser test driver). Installs exactly
# the locked versions into node_modules/, which is never committed.
PATHFINCH_NPM_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pathfinch_npm_install() {
  (cd "$PATHFINCH_NPM_DIR" && npm ci --no-audit --no-fund)
}

# --- Installing what is missing. Only what is not there yet is installed,
# so a second run asks no registry.
pathfinch_as_root() {
  if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

pathfinch_missing_apt_packages() {
  local p
  for p in "${PATHFINCH_APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
  # Debian's nodejs comes without npm (the npm package brings it).
  command -v npm >/dev/null || echo npm
}

pathfinch_install_apt_packages() {
  local missing
  missing=$(pathfinch_missing_apt_packages | sort -u)
  if [[ -z $missing ]]; then
    return 0
  fi
  echo "== Installing Debian packages:" $missing
  pathfinch_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  pathfinch_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
}

# npm ci rebuilds node_modules/ from scratch; it runs only when the lock file
# changed since the last install.
pathfinch_install_npm_packages() {
  local stamp=$PATHFINCH_NPM_DIR/node_modules/.package-lock.json
  if [[ -f $stamp && $stamp -nt $PATHFINCH_NPM_DIR/package-lock.json ]]; then
    return 0
  fi
  echo "== Installing npm packages (package-lock.json)"
  pathfinch_npm_install
}

pathfinch_install_deps() {
  pathfinch_install_apt_packages
  pathfinch_install_npm_packages
}
