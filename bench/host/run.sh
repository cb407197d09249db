#!/usr/bin/env bash
# Host benchmarks in a real window under Xvfb. Usage: bench/host/run.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cmake --build "$build" --target corvane-host-bench -j2 >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# The machine is shared: the figures mean most beside the load they ran under.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
  xvfb-run -a -s "-screen 0 1400x1000x24" "$build/host/corvane-host-bench"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
