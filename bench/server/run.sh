#!/usr/bin/env bash
# Builds and runs the mail server benchmark against the server objects of a
# build folder (default: build/). Usage: bench/server/run.sh [BUILD_DIR] [MESSAGES]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
messages="${2:-100000}"
cmake --build "$build" --target workspace_core -j2 >/dev/null
objects=$(find "$build/server/CMakeFiles/workspace_core.dir" -name '*.o')
out="$build/jmap_bench"
g++ -std=c++20 -O2 -I "$root/server/src" "$root/bench/server/jmap_bench.cpp" $objects -o "$out" \
  $(pkg-config --cflags --libs cpp-httplib sqlite3 libsodium gmime-3.0 openssl libxml-2.0) -lpthread
"$out" "$messages"
