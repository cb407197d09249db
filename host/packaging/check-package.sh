#!/usr/bin/env bash
# Builds the .deb with CPack into a temporary folder and checks it: its
# contents, the desktop entry, the AppStream metadata, and that the program
# unpacked into a temporary root starts with --version.
# Usage: check-package.sh <build dir> <app identifier> <version>
set -euo pipefail
build=$1 id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$work/contents"
for path in /usr/bin/corvane-desktop "/usr/share/applications/$id.desktop" \
            "/usr/share/metainfo/$id.metainfo.xml" \
            "/usr/share/icons/hicolor/32x32/apps/$id.png" \
            "/usr/share/icons/hicolor/128x128/apps/$id.png" \
            "/usr/share/icons/hicolor/256x256/apps/$id.png" \
            /usr/lib/corvane/web-extensions/libcorvane-page-bytes.so; do
  grep -qx "$path" "$work/contents" || { echo "missing from the package: $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1 libcurl libsodium; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
# WebKit finds the web-process module by its entry point.
nm -D --defined-only "$work/root/usr/lib/corvane/web-extensions/libcorvane-page-bytes.so" |
  grep -q ' webkit_web_extension_initialize_with_user_data$' ||
  { echo "the web-process module lacks its entry point"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
grep -q '^MimeType=.*x-scheme-handler/mailto;' "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml"
started=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/corvane-desktop" --version)
[ "$started" = "corvane-desktop $version" ] || { echo "--version printed: $started"; exit 1; }
echo "package checks passed"
