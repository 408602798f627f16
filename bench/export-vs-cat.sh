#!/usr/bin/env bash
# Whole-process GPX export of a large cache list against cat writing the
# same bytes (the floor: one read and one write of the output's size). The
# cache list is a seeded pocket query (bench/MakePocketQuery) imported with
# quillfer-tool. Alternated pinned runs, see bench/compare-lib.sh.
#
#   bench/export-vs-cat.sh [BUILD_DIR] [CACHES...]
#
# BUILD_DIR holds quillfer-tool and bench/MakePocketQuery (default: build).
# CACHES default to 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000)
source bench/compare-lib.sh
tool=$(find_tool "$build")
make_pq=${QUILLFER_MAKE_PQ:-$build/bench/MakePocketQuery}
[ -x "$make_pq" ] || { echo "missing $make_pq" >&2; exit 2; }
need_commands taskset cat

compare_header caches export cat
for n in "${sizes[@]}"; do
  tur="$work/pq-$n.TUR"
  if [ ! -f "$tur" ]; then
    [ -f "$work/pq-$n.gpx" ] || "$make_pq" "$n" "$work/pq-$n.gpx" 1
    "$tool" import "$work/pq-$n.gpx" >/dev/null 2>&1
  fi
  mkdir -p "$work/out-$n"
  "$tool" export "$tur" --to "$work/out-$n" >/dev/null
  gpx="$work/out-$n/pq-$n.GPX"
  # Each command writes a new file: neither pays for dropping its previous output.
  before_first() { rm -f "$gpx"; }
  after_first() { [ -s "$gpx" ] || { echo "no export written" >&2; exit 1; }; }
  first_cmd=("$tool" export "$tur" --to "$work/out-$n")
  second_cmd=(--out "$work/out-$n/copy.GPX" cat "$gpx")
  compare "$n"
  rm -f "$work/out-$n/copy.GPX"
done
