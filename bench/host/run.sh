#!/usr/bin/env bash
# Host benchmarks in a real window under Xvfb. Usage: bench/host/run.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target corvane-host-bench -j2 >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
  xvfb-run -a -s "-screen 0 1400x1000x24" "$build/host/corvane-host-bench"
