#!/usr/bin/env bash
# Publishes a desktop release on a workspace server: copies the package into
# <data>/releases/, signs it with minisign and writes the release manifest
# <data>/releases/latest.json that GET /download/latest.json serves.
#
#   scripts/sign-release.sh --data DIR --version X.Y.Z --key SECRET_KEY \
#       --base-url https://host[:port] [--platform linux-x86_64] [--notes TEXT] PACKAGE
#
# The signature's trusted comment names the version, the platform and the
# file ("version:X.Y.Z platform:P file:NAME"); the desktop updater refuses a
# package whose signed version differs from the manifest's. A manifest that
# already lists the same version keeps its other platforms' entries.
# An encrypted secret key makes minisign ask for its password.
set -euo pipefail

die() {
  echo "sign-release: $*" >&2
  exit 1
}

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

data="" version="" key="" base_url="" notes="" package=""
platform="$(uname -s | tr '[:upper:]' '[:lower:]')-$(uname -m)"
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="${2:-}"; shift 2 ;;
    --version) version="${2:-}"; shift 2 ;;
    --key) key="${2:-}"; shift 2 ;;
    --base-url) base_url="${2:-}"; shift 2 ;;
    --platform) platform="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    -h|--help) usage ;;
    -*) die "unknown option $1" ;;
    *) [ -z "$package" ] || die "only one package at a time"; package="$1"; shift ;;
  esac
done
[ -n "$data" ] && [ -n "$version" ] && [ -n "$key" ] && [ -n "$base_url" ] && [ -n "$package" ] || usage

command -v minisign >/dev/null || die "minisign is not installed"
command -v jq >/dev/null || die "jq is not installed"
[ -f "$package" ] && [ -s "$package" ] || die "package $package is missing or empty"
[ -f "$key" ] || die "secret key $key is missing"

num='(0|[1-9][0-9]*)'
ident='[0-9A-Za-z-]+'
semver="^${num}\.${num}\.${num}(-${ident}(\.${ident})*)?(\+${ident}(\.${ident})*)?$"
[[ "$version" =~ $semver ]] || die "version $version is not a semantic version (X.Y.Z)"
[[ "$platform" =~ ^[a-z0-9_]+-[a-z0-9_]+$ ]] || die "platform $platform is not of the form os-arch"
base_url="${base_url%/}"
[[ "$base_url" =~ ^https://[^/]+$ ]] || die "base URL must be https://host[:port] with no path"

releases="$data/releases"
name="corvane-desktop-$version-$platform"
mkdir -p "$releases"

# Copy, then rename into place, so the server never serves half a package.
tmp="$(mktemp "$releases/.$name.XXXXXX")"
trap 'rm -f "$tmp" "$tmp.minisig" "$releases/.latest.json.tmp"' EXIT
cp "$package" "$tmp"
chmod 644 "$tmp"
minisign -S -q -s "$key" -m "$tmp" -x "$tmp.minisig" \
  -t "version:$version platform:$platform file:$name" || die "signing failed"
signature="$(base64 -w0 "$tmp.minisig")"
mv "$tmp.minisig" "$releases/$name.minisig"
mv "$tmp" "$releases/$name"

manifest="$releases/latest.json"
previous='{}'
if [ -f "$manifest" ]; then
  previous="$(jq -c --arg v "$version" 'if .version == $v then . else {} end' "$manifest" 2>/dev/null)" \
    || previous='{}'
fi
jq -n \
  --argjson previous "$previous" \
  --arg version "$version" \
  --arg notes "$notes" \
  --arg date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  --arg platform "$platform" \
  --arg url "$base_url/download/$name" \
  --arg signature "$signature" \
  '{version: $version, notes: $notes, pub_date: $date,
    platforms: (($previous.platforms // {}) + {($platform): {url: $url, signature: $signature}})}' \
  >"$releases/.latest.json.tmp"
mv "$releases/.latest.json.tmp" "$manifest"
echo "published corvane $version for $platform: $base_url/download/$name"
