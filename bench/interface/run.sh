#!/usr/bin/env bash
# Mail screen benchmark: builds the interface and a benchmark server over the server objects of
# a build folder (default: build/), then measures a 100,000-message folder beside a 100-message
# one in Chromium. Usage: bench/interface/run.sh [BUILD_DIR] [LARGE]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
large="${2:-100000}"
cmake --build "$build" --target workspace_core -j2 >/dev/null
(cd "$root/interface" && npx vite build >/dev/null)
objects=$(find "$build/server/CMakeFiles/workspace_core.dir" -name '*.o')
out="$build/mail_bench_server"
g++ -std=c++20 -O2 -I "$root/server/src" "$root/bench/interface/mail_server.cpp" $objects -o "$out" \
  $(pkg-config --cflags --libs cpp-httplib sqlite3 libsodium gmime-3.0 openssl) -lpthread
coproc SERVER { "$out" "$root/interface/dist" "$large" 100; }
read -r ready <&"${SERVER[0]}"
node "$root/bench/interface/mail_bench.mjs" "$ready"
exec {SERVER[1]}>&-
wait
