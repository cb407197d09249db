#!/usr/bin/env bash
# Reading pane benchmark: builds the server and the interface, then opens a 5 MB HTML message
# beside a 50 KB one in Chromium and prints the longest main-thread task of each.
# Usage: bench/interface/reading.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target workspace-server -j2 >/dev/null
(cd "$root/interface" && npx vite build >/dev/null)
node "$root/bench/interface/reading_bench.mjs" "$build"
