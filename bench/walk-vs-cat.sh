#!/usr/bin/env bash
# Whole-process walk of a large tour file (quillfer-tool info: the header,
# the counts, the walk's statistics and the waypoints) against cat reading
# the same file. The tour is generated (bench/MakeTour: points in tile
# blocks, time marks, a waypoint with texts every 250 points). Alternated
# pinned runs, see bench/compare-lib.sh.
#
#   bench/walk-vs-cat.sh [BUILD_DIR] [POINTS...]
#
# BUILD_DIR holds quillfer-tool and bench/MakeTour (default: build).
# POINTS default to 1000000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000000)
source bench/compare-lib.sh
tool=$(find_tool "$build")
make_tour=${QUILLFER_MAKE_TOUR:-$build/bench/MakeTour}
[ -x "$make_tour" ] || { echo "missing $make_tour" >&2; exit 2; }
need_commands taskset cat

compare_header points info cat
for n in "${sizes[@]}"; do
  tur="$work/tour-$n.TUR"
  [ -f "$tur" ] || "$make_tour" "$n" "$tur"
  after_first() { grep -q "^points	$n\$" "$work/stdout.txt" || { echo "info did not count $n points" >&2; exit 1; }; }
  first_cmd=("$tool" info "$tur")
  second_cmd=(--out /dev/null cat "$tur")
  compare "$n"
done
