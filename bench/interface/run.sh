#!/usr/bin/env bash
# Mail screen benchmark: builds the interface and a benchmark server in a build folder
# (default: build/), then measures a 100,000-message folder beside a 100-message one in Chromium. Usage: bench/interface/run.sh [BUILD_DIR] [LARGE]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
large="${2:-100000}"
cmake --build "$build" --target mail_bench_server -j2 >/dev/null
(cd "$root/interface" && npx vite build >/dev/null && node scripts/precompress.mjs >/dev/null)
out="$build/server/mail_bench_server"
coproc SERVER { "$out" "$root/interface/dist" "$large" 100; }
read -r ready <&"${SERVER[0]}"
node "$root/bench/interface/mail_bench.mjs" "$ready"
exec {SERVER[1]}>&-
wait
