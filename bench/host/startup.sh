#!/usr/bin/env bash
# Start-up and memory of the desktop host beside a bare WebKitGTK window built in the same run,
# both showing the same built interface under Xvfb: time from exec to the sign-in form painted,
# and the summed PSS of the process and its web processes with that form shown.
# Usage: bench/host/startup.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
cmake --build "$build" --target corvane-startup-bench corvane-bare-window -j2 >/dev/null
if [ -z "${CORVANE_BENCH_IN_XVFB:-}" ]; then
  CORVANE_BENCH_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1400x1000x24" "$0" "$build" "$rounds"
fi
dist="$root/interface/dist"

# PSS in KiB of a process and every process below it.
tree_pss() {
  local pids=("$1") i=0 total=0 child pss
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  for child in "${pids[@]}"; do
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$child"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# One start: prints "<ms to painted> <PSS KiB>".
measure() {
  local tmp start painted pss pid hold
  tmp=$(mktemp -d)
  mkfifo "$tmp/in"
  start=$(date +%s%N)
  (cd "$tmp" && XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
    XDG_CONFIG_HOME="$tmp/config" exec "$@" <"$tmp/in" >"$tmp/out" 2>"$tmp/err") &
  pid=$!
  exec {hold}>"$tmp/in"  # the program's standard input, open until it should close
  # The program stamps the moment itself; polling the file only notices it.
  until grep -q '^painted' "$tmp/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before painting:" >&2; cat "$tmp/err" >&2; exit 1; }
    sleep 0.02
  done
  painted=$(awk '/^painted/ {print $2; exit}' "$tmp/out")
  sleep 1  # let the page settle before reading memory
  pss=$(tree_pss "$pid")
  exec {hold}>&-
  wait "$pid" 2>/dev/null || true
  rm -rf "$tmp"
  echo "$(((painted - start) / 1000000)) $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

host_ms=() host_kb=() bare_ms=() bare_kb=()
for ((r = 0; r < rounds; r++)); do
  read -r ms kb < <(measure "$build/host/corvane-bare-window" "$dist")
  bare_ms+=("$ms") bare_kb+=("$kb")
  read -r ms kb < <(measure "$build/host/corvane-startup-bench")
  host_ms+=("$ms") host_kb+=("$kb")
done
hm=$(printf '%s\n' "${host_ms[@]}" | median) bm=$(printf '%s\n' "${bare_ms[@]}" | median)
hk=$(printf '%s\n' "${host_kb[@]}" | median) bk=$(printf '%s\n' "${bare_kb[@]}" | median)
echo
echo "Desktop host start-up, median of $rounds starts each, under Xvfb"
printf "%-40s %14s %14s %8s %8s\n" "" "corvane host" "bare WebKit" "ratio" "target"
awk -v hm="$hm" -v bm="$bm" -v hk="$hk" -v bk="$bk" 'BEGIN {
  printf "%-40s %11d ms %11d ms %7.2fx %8s\n", "exec to sign-in form painted", hm, bm, hm / bm, "<= 1.3x"
  printf "%-40s %10.1f MiB %10.1f MiB %7.2fx %8s\n", "summed PSS, sign-in form shown", hk / 1024, bk / 1024, hk / bk, "<= 1.25x"
}'
