#!/usr/bin/env bash
# Brings a Debian 12 machine to a built tree: installs the missing packages of
# scripts/packages.txt, runs npm ci, builds the interface and the C++ programs.
# Sourced by run.sh and test.sh; safe to run again (does only what is missing).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${CORVANE_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVANE_JOBS:-$(nproc)}"

log() { printf '==> %s\n' "$*" >&2; }

install_packages() {
  local wanted missing=()
  wanted=$(grep -vE '^\s*(#|$)' "$ROOT/scripts/packages.txt")
  for p in $wanted; do
    # nodejs may come from another repository with a bundled npm.
    if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
}

install_node_modules() {
  cd "$ROOT/interface"
  # npm ci only when the lock file changed since the last install.
  local stamp=node_modules/.corvane-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    log "npm ci"
    npm ci --no-audit --no-fund --loglevel=error >&2
    cp package-lock.json "$stamp"
  fi
}

build_interface() {
  log "building the interface"
  cd "$ROOT/interface"
  npm run --silent build >&2
}

build_native() {  # [target...]: only these (default: everything, tests included)
  log "building ${*:-host and server with their tests} ($BUILD_DIR)"
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}" >&2
}

setup_all() {  # [target...]: build only these C++ targets
  install_packages
  install_node_modules
  build_interface
  build_native "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  setup_all
fi
