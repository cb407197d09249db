#!/usr/bin/env bash
# Builds the desktop program and its Debian package (CPack) into build/package.
# Usage: scripts/package-deb.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -f "$root/interface/dist/index.html" ] || (cd "$root/interface" && npm ci && npm run build)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target corvane-desktop -j2
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/*.deb
