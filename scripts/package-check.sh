#!/usr/bin/env bash
# The Debian package as a user gets it: builds it from a build tree
# (default build/), unpacks it into a scratch root, validates its desktop
# entry and AppStream data, its copyright file and change log (and lintian's
# findings where it is installed), and runs the programs from where they landed:
# --version of each, and a few seconds of quillfer --demo on the virtual
# receiver, which must find its data (the demonstration caches, the
# sounds) in the unpacked tree.
#   scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/quillfer_*.deb | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package-check: $(basename "$deb"), depends on: $depends"
# libzip is loaded only when a zip is read, so dpkg-shlibdeps does not see
# it: the package names its runtime package itself.
echo "$depends" | grep -Eq '(^|, )libzip[0-9]' || {
  echo "package-check: the package does not depend on libzip's runtime package" >&2; exit 1; }

root=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
usr=$root/usr

desktop-file-validate "$usr/share/applications/quillfer.desktop" "$usr/share/applications/quillfer-today.desktop"
appstream-util validate-relax --nonet "$usr/share/metainfo/quillfer.metainfo.xml"
for program in quillfer quillfer-tool quillfer-gpssim quillfer-today; do
  test -s "$usr/share/man/man1/$program.1.gz" || { echo "package-check: no manual page of $program" >&2; exit 1; }
done
for size in 16 32 48 256; do test -s "$usr/share/icons/hicolor/${size}x${size}/apps/quillfer.png"; done

# The licence: Debian's machine-readable copyright file, naming the licence
# of the repository's LICENSE; the change log's version is the package's.
doc=$usr/share/doc/quillfer
copyright=$doc/copyright
test -s "$copyright" || { echo "package-check: no $copyright" >&2; exit 1; }
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || {
  echo "package-check: the copyright file is not in the machine-readable format" >&2; exit 1; }
grep -qx 'Files: \*' "$copyright" && grep -qx 'License: GPL-3+' "$copyright" || {
  echo "package-check: the copyright file does not give every file a licence" >&2; exit 1; }
grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3, 29 June 2007' LICENSE || {
  echo "package-check: LICENSE is not the licence the copyright file names" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^quillfer ($version) " || {
  echo "package-check: the change log has no entry for version $version" >&2; exit 1; }
# lintian, where installed: errors fail the check, the rest is shown.
if command -v lintian >/dev/null; then
  findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null || true)
  [ -n "$findings" ] && echo "$findings"
  if echo "$findings" | grep -q '^E: '; then echo "package-check: lintian reports errors" >&2; exit 1; fi
fi

"$usr/bin/quillfer-tool" --version
# A zipped pocket query through the installed tool, which loads libzip then.
mkdir "$root/pq"
printf '<?xml version="1.0"?>\n<gpx version="1.0"><wpt lat="47.5" lon="11.5"><name>GC1</name></wpt></gpx>\n' \
  > "$root/pq/1234567.gpx"
(cd "$root/pq" && perl -MIO::Compress::Zip=:all -e 'zip ["1234567.gpx"] => "1234567.zip" or die $ZipError')
imported=$("$usr/bin/quillfer-tool" import "$root/pq/1234567.zip" 2>/dev/null) &&
  [ "$imported" = "$root/pq/1234567.TUR	0 points	1 waypoints" ] || {
  echo "package-check: the installed tool did not import a zipped pocket query: $imported" >&2; exit 1; }
"$usr/bin/quillfer-gpssim" --version
env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quillfer" --version
"$usr/bin/quillfer-today" --version
test -s "$usr/lib/quillfer/libZubToday.so" || { echo "package-check: no Today item library" >&2; exit 1; }

link=$root/gps
"$usr/bin/quillfer-gpssim" --link "$link" --start 48.1173,11.5167 \
  --waypoints "$usr/share/quillfer/samples/demo-walk.txt" --speed 5 --rate 10 --duration 600 >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
env -u DISPLAY -u WAYLAND_DISPLAY QUILLFER_DEVICE_ROOT="$root/device" \
  QUILLFER_INSTANCE_NAME="quillfer-package-check-$$" SDL_AUDIODRIVER=dummy \
  timeout 60 "$usr/bin/quillfer" --demo --demo-seconds 6 --port "$link" --baud 4800 \
  --log "$root/quillfer.log" 2>/dev/null
grep -q '^demo: destination tour demo-caches with 4 caches' "$root/quillfer.log" &&
  grep -q '^guide: [0-9]* m to ' "$root/quillfer.log" || {
  echo "package-check: the installed navigator did not guide to the demonstration caches:" >&2
  cat "$root/quillfer.log" >&2
  exit 1
}
echo "package-check: ok ($(grep -c '^guide: [0-9]' "$root/quillfer.log") guide lines from the installed navigator)"
