#!/usr/bin/env bash
# Builds and runs the mail server benchmark against the server objects of a
# build folder (default: build/). Usage: bench/server/run.sh [BUILD_DIR] [MESSAGES]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
messages="${2:-100000}"
cmake --build "$build" --target workspace_core -j2 >/dev/null
# Only the objects of sources that still exist (a build folder keeps those of
# removed files).
core="$build/server/CMakeFiles/workspace_core.dir"
objects=()
while IFS= read -r o; do
  src="${o#"$core"/}"
  [ -f "$root/server/${src%.o}" ] && objects+=("$o")
done < <(find "$core" -name '*.o')
libs=$(pkg-config --cflags --libs cpp-httplib sqlite3 libsodium gmime-3.0 openssl zlib libxml-2.0)
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -I "$root/server/src" "$root/bench/server/jmap_bench.cpp" "${objects[@]}" \
  -o "$build/jmap_bench" $libs -lpthread
dist="$root/interface/dist"
[ -f "$dist/index.html" ] || dist=""
"$build/jmap_bench" "$messages" $dist
