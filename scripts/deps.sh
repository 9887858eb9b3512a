# The one list of what PathFinch needs from Debian. Sourced by scripts/run
# and scripts/test.
PATHFINCH_APT_PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  libpcap-dev libgeoip-dev libmaxminddb-dev
  nlohmann-json3-dev tcpdump
  libgtest-dev
  xvfb xauth
  libcap2-bin iproute2
)
