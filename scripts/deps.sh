# The one list of what PathFinch needs from Debian. Sourced by scripts/run
# and scripts/test.
PATHFINCH_APT_PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  libpcap-dev libgeoip-dev libmaxminddb-dev
  nlohmann-json3-dev tcpdump
  clang libclang-rt-dev   # scripts/fuzz: libFuzzer
  locales                 # localedef sources for the comma-locale tests
  libgtest-dev
  xvfb xauth
  libcap2-bin iproute2
  chromium
)

# --- npm: package.json and package-lock.json at the top of the tree (map
# page libraries, location database, browser test driver). Installs exactly
# the locked versions into node_modules/, which is never committed.
PATHFINCH_NPM_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pathfinch_npm_install() {
  (cd "$PATHFINCH_NPM_DIR" && npm ci --no-audit --no-fund)
}
