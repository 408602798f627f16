#!/usr/bin/env bash
# Whole-process GPX import against expat's own well-formedness checker
# (xmlwf, the floor for any expat-based reader) reading the same files, and
# optionally gpsbabel reading the file and writing GPX to /dev/null. The
# pocket queries are generated with a fixed seed. Alternated pinned runs
# (see bench/compare-lib.sh); then the import's peak resident set size (GNU
# time's %M, the largest of three runs).
#
#   bench/import-vs-xmlwf.sh [BUILD_DIR] [CACHES...]
#
# BUILD_DIR holds quillfer-tool and bench/MakePocketQuery (default: build).
# CACHES default to 10000 and 100000 (about 60 MB and 600 MB of GPX).
# QUILLFER_BENCH_GPSBABEL=1 adds the comparison with gpsbabel.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
source bench/compare-lib.sh
tool=$(find_tool "$build")
make_pq="$build/bench/MakePocketQuery"
[ -x "$make_pq" ] || { echo "missing $make_pq (build MakePocketQuery first)" >&2; exit 2; }
need_commands xmlwf taskset /usr/bin/time
[ "${QUILLFER_BENCH_GPSBABEL:-0}" = 1 ] && need_commands gpsbabel

declare -A import_rss
compare_header caches import peer
for n in "${sizes[@]}"; do
  gpx="$work/pq-$n.gpx"
  [ -f "$gpx" ] || "$make_pq" "$n" "$gpx" 1
  before_first() { rm -f "$work/pq-$n.TUR" "$work/pq-$n.cachedetails"; }
  after_first() {
    grep -q "[[:space:]]$n waypoints" "$work/stdout.txt" ||
      { echo "import of $gpx did not report $n waypoints:" >&2; cat "$work/stdout.txt" >&2; exit 1; }
  }
  first_cmd=("$tool" import "$gpx")
  second_cmd=(xmlwf "$gpx")
  compare "$n vs xmlwf"
  if [ "${QUILLFER_BENCH_GPSBABEL:-0}" = 1 ]; then
    second_cmd=(gpsbabel -i gpx -f "$gpx" -o gpx -F /dev/null)
    compare "$n vs gpsbabel"
  fi
  peak=0
  for ((r = 0; r < 3; r++)); do
    before_first
    /usr/bin/time -f "%M" -o "$work/rss.txt" taskset -c "$bench_cpu" "$tool" import "$gpx" >/dev/null 2>&1
    kb=$(cat "$work/rss.txt")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  import_rss[$n]=$peak
  awk -v k="$peak" -v n="$n" 'BEGIN { printf "%-24s peak RSS %.1f MB\n", n " import", k / 1024 }'
  rm -f "$work/pq-$n.TUR" "$work/pq-$n.cachedetails"
done

if [ ${#sizes[@]} -ge 2 ]; then
  first=${sizes[0]} last=${sizes[${#sizes[@]} - 1]}
  awk -v a="${import_rss[$first]}" -v b="${import_rss[$last]}" -v f="$first" -v l="$last" \
    'BEGIN { printf "import peak RSS %s -> %s caches: %.1f MB -> %.1f MB (%+.0f%%)\n", f, l, a / 1024, b / 1024, (b - a) * 100 / a }'
fi
