#!/usr/bin/env bash
# Builds everything and runs every test layer; ends with "N passed, N failed".
#   scripts/test.sh                 all layers
#   scripts/test.sh cpp vitest      only the named layers (cpp, vitest, e2e, host)
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"
set +e

if ! (set -e; setup_all); then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

LAYERS=("$@")
[ ${#LAYERS[@]} -eq 0 ] && LAYERS=(cpp vitest e2e host)
OUT="$BUILD_DIR/test-results"
mkdir -p "$OUT"
export CORVANE_BUILD_DIR="$BUILD_DIR"

total_pass=0
total_fail=0
broken=()

add() {  # layer passed failed
  printf '    %s: %s passed, %s failed\n' "$1" "$2" "$3" >>"$OUT/summary.txt"
  total_pass=$((total_pass + $2))
  total_fail=$((total_fail + $3))
}

vitest_counts() {  # json file -> "passed failed"
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failedSuites = r.testResults.filter(t => t.status === "failed" && t.assertionResults.length === 0).length;
    console.log(r.numPassedTests, r.numFailedTests + failedSuites);' "$1" 2>/dev/null
}

run_cpp() {
  log "layer cpp: CTest"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300) 2>&1 | tee "$OUT/cpp.log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$OUT/cpp.log" | tail -1)
  [ -z "$line" ] && return 1
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  [ "$total" -gt 0 ] || return 1
  add cpp $((total - failed)) "$failed"
}

run_vitest_layer() {  # name config
  log "layer $1: Vitest"
  rm -f "$OUT/$1.json"
  (cd "$ROOT/interface" && npx vitest run --config "$2" --reporter=default \
      --reporter=json --outputFile="$OUT/$1.json") 2>&1 | tee "$OUT/$1.log"
  [ -f "$OUT/$1.json" ] || return 1
  local counts
  counts=$(vitest_counts "$OUT/$1.json") || return 1
  # shellcheck disable=SC2086
  set -- "$1" $counts
  [ $(($2 + $3)) -gt 0 ] || return 1
  add "$1" "$2" "$3"
}

run_host() {
  log "layer host: self-test in a real window"
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
     timeout 300 xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD_DIR/host/corvane-desktop-selftest") \
     2>&1 | tee "$OUT/host.log"
  rm -rf "$tmp"
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$OUT/host.log" | tail -1)
  [ -z "$line" ] && return 1
  add host "$(cut -d' ' -f1 <<<"$line")" "$(cut -d' ' -f3 <<<"$line")"
}

: >"$OUT/summary.txt"
for layer in "${LAYERS[@]}"; do
  case "$layer" in
    cpp) run_cpp || broken+=(cpp) ;;
    vitest) run_vitest_layer vitest vite.config.ts || broken+=(vitest) ;;
    e2e) run_vitest_layer e2e vitest.e2e.config.ts || broken+=(e2e) ;;
    host) run_host || broken+=(host) ;;
    *) echo "unknown layer: $layer" >&2; broken+=("$layer") ;;
  esac
done

echo
echo "Test layers:"
cat "$OUT/summary.txt"
status=0
if [ ${#broken[@]} -gt 0 ]; then
  echo "    layers that could not run: ${broken[*]}"
  total_fail=$((total_fail + ${#broken[@]}))
  status=1
fi
[ "$total_fail" -gt 0 ] && status=1
echo "$total_pass passed, $total_fail failed"
exit $status
