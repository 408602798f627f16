#!/usr/bin/env bash
# Whole-process KML import against gpsbabel reading the same file (and
# writing nothing: unicsv to /dev/null). The KML files are generated with a
# fixed seed (bench/MakeKml: placemarks in random order along one line with
# a vertex per placemark). Alternated pinned runs, see bench/compare-lib.sh.
#
#   bench/kml-vs-gpsbabel.sh [BUILD_DIR] [PLACEMARKS...]
#
# BUILD_DIR holds quillfer-tool and bench/MakeKml (default: build).
# PLACEMARKS default to 10000 and 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
source bench/compare-lib.sh
tool=$(find_tool "$build")
make_kml=${QUILLFER_MAKE_KML:-$build/bench/MakeKml}
[ -x "$make_kml" ] || { echo "missing $make_kml" >&2; exit 2; }
need_commands gpsbabel taskset

compare_header placemarks import gpsbabel
for n in "${sizes[@]}"; do
  kml="$work/route-$n.kml"
  [ -f "$kml" ] || "$make_kml" "$n" "$kml" 1
  before_first() { rm -f "$work/route-$n.TUR"; }
  after_first() {
    grep -q "[[:space:]]$n waypoints" "$work/stdout.txt" ||
      { echo "import of $kml did not report $n waypoints:" >&2; cat "$work/stdout.txt" >&2; exit 1; }
  }
  first_cmd=("$tool" import "$kml")
  second_cmd=(gpsbabel -i kml -f "$kml" -o unicsv -F /dev/null)
  compare "$n"
  rm -f "$work/route-$n.TUR"
done
