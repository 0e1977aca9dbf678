#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Usage: tools/install-deps.sh [--test] [--bench]
#   --test adds the test peers and tools, --bench the programs the benchmarks compare with.
set -euo pipefail
build_pkgs=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6widgets6 qt6-qpa-plugins
  qt6-svg-dev  # the window's status pictures are SVG files drawn by Qt
  liblinphone-dev libmediastreamer-dev libortp-dev libbctoolbox-dev
  libxerces-c-dev  # the SIP stack's XML library, which the component starts itself
  libgl-dev
  libxcb1-dev  # the clipboard watcher's message through the X server
  ffmpeg fonts-wqy-microhei
  espeak-ng  # the speech engine speaks its grammar phrases at build time
  file  # cpack finds the programs whose libraries the package depends on
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  sip-tester xvfb openbox xclip xdotool x11-utils sox python3 openssl ca-certificates pulseaudio pulseaudio-utils iproute2
  clang libclang-rt-14-dev
  kamailio kamailio-tls-modules baresip-core coturn  # the softphone's real peers: TCP/TLS server, far end, STUN
  linphone-cli  # a far end that offers ZRTP (the SIP component's tests)
  locales  # a test builds a locale with a decimal comma
)
bench_pkgs=(libbenchmark-dev linphone-cli baresip-core sip-tester python3 heaptrack valgrind linux-perf)
pkgs=("${build_pkgs[@]}")
for option in "$@"; do
  case "$option" in
    --test) pkgs+=("${test_pkgs[@]}") ;;
    --bench) pkgs+=("${bench_pkgs[@]}") ;;
    *) echo "unknown option: $option" >&2; exit 1 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
