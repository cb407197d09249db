#!/usr/bin/env bash
# Builds and runs the mail server benchmark in a build folder (default: build/). Usage: bench/server/run.sh [BUILD_DIR] [MESSAGES]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
messages="${2:-100000}"
cmake --build "$build" --target jmap_bench upload_bench -j2 >/dev/null
dist="$root/interface/dist"
[ -f "$dist/index.html" ] || dist=""
"$build/server/jmap_bench" "$messages" $dist
"$build/server/upload_bench" 20000
