#!/usr/bin/env bash
# Whole-process NMEA decode (quillfer-tool nmea FILE: every sentence through
# the navigator's parser, a fix line per GGA) against gpsd's gpsdecode
# reading the same log. The log is generated (bench/MakeNmea: GGA, RMC, GSA
# and three GSV a second). Alternated pinned runs, see bench/compare-lib.sh.
#
#   bench/nmea-vs-gpsdecode.sh [BUILD_DIR] [SENTENCES...]
#
# BUILD_DIR holds quillfer-tool and bench/MakeNmea (default: build).
# SENTENCES default to 600000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(600000)
source bench/compare-lib.sh
tool=$(find_tool "$build")
make_nmea=${QUILLFER_MAKE_NMEA:-$build/bench/MakeNmea}
[ -x "$make_nmea" ] || { echo "missing $make_nmea" >&2; exit 2; }
need_commands taskset gpsdecode

compare_header sentences nmea gpsdecode
for n in "${sizes[@]}"; do
  log="$work/log-$n.nmea"
  [ -f "$log" ] || "$make_nmea" "$n" "$log"
  after_first() { grep -q "sentences=$n " "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }; }
  first_cmd=("$tool" nmea "$log")
  second_cmd=(--in "$log" gpsdecode)
  compare "$n"
done
