#!/usr/bin/env bash
# Installs everything the build needs on Debian 12. Safe to run again: it only
# asks apt for packages that are missing, and unpacks msgpack-c++ once.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps_dir="${DEPS_DIR:-$root_dir/.deps}"

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  libboost1.81-dev libboost-system1.81-dev libboost-filesystem1.81-dev
  libboost-thread1.81-dev libboost-regex1.81-dev libboost-iostreams1.81-dev
  libboost-date-time1.81-dev libboost-json1.81-dev
  qtbase5-dev libfmt-dev zlib1g-dev libminizip-dev libpugixml-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs
  unzip
  libspdlog-dev
  chromium
  # The real remote-desktop stack of the end-to-end scenarios (tools/rdp-stack);
  # xorgxrdp, which xrdp recommends, is left out: it upgrades system packages.
  xrdp tigervnc-standalone-server freerdp2-x11 xvfb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # Boost 1.74's dev packages conflict with 1.81's; apt removes them when asked for 1.81.
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# msgpack-c++ is header-only; Debian's package depends on Boost 1.74's dev
# package, so its headers are unpacked next to the tree instead of installed.
if [ ! -f "$deps_dir/msgpack/usr/include/msgpack.hpp" ]; then
  mkdir -p "$deps_dir/msgpack" "$deps_dir/download"
  (cd "$deps_dir/download" && apt-get download libmsgpack-cxx-dev >/dev/null)
  dpkg-deb -x "$deps_dir"/download/libmsgpack-cxx-dev_*.deb "$deps_dir/msgpack"
fi

# Debian's nodejs needs its npm package; a nodejs build that bundles npm
# conflicts with that package, so it is asked for only when npm is missing.
if ! command -v npm >/dev/null; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi

# The WebSocket tests' peer (Node's ws package), pinned by its lock file.
if [ ! -d "$root_dir/tools/ws-peer/node_modules" ]; then
  (cd "$root_dir/tools/ws-peer" && npm ci --no-audit --no-fund)
fi

# The Node media application of the launcher's tests (ws), pinned likewise.
if [ ! -d "$root_dir/tools/media-app-node/node_modules" ]; then
  (cd "$root_dir/tools/media-app-node" && npm ci --no-audit --no-fund)
fi
