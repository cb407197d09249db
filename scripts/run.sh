#!/usr/bin/env bash
# Builds the interface and the two programs, starts the local workspace server with demo data on
# loopback and opens the desktop window when a display is present. Without a
# display it prints the browser address and the demo accounts. Ctrl-C stops
# everything it started.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"
# The two programs only; the test command builds the test binaries.
setup_all workspace-server corvane-desktop

DATA_DIR="${CORVANE_DATA_DIR:-$ROOT/.data}"
HTTP_LISTEN="${CORVANE_HTTP_LISTEN:-127.0.0.1:8480}"
# The desktop host's build default is https://127.0.0.1:8443 and it trusts
# $DATA_DIR/tls/ca.pem, which the server writes on its first start.
HTTPS_LISTEN="${CORVANE_HTTPS_LISTEN:-127.0.0.1:8443}"
mkdir -p "$DATA_DIR"

pids=()
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  log "stopped"
}
trap cleanup INT TERM EXIT

"$BUILD_DIR/server/workspace-server" --http-listen "$HTTP_LISTEN" --https-listen "$HTTPS_LISTEN" \
  --data "$DATA_DIR" --dist "$ROOT/interface/dist" --seed demo --allow-private-ai &
pids+=($!)

for _ in $(seq 100); do
  curl -fs "http://$HTTP_LISTEN/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  log "opening the desktop window"
  "$BUILD_DIR/host/corvane-desktop" &
  pids+=($!)
  wait "${pids[-1]}" || true
else
  echo
  echo "corvane is running. Open http://$HTTP_LISTEN/ in a browser."
  echo "Press Ctrl-C to stop."
  wait "${pids[0]}"
fi
