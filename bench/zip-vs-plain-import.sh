#!/usr/bin/env bash
# Memory of a zipped pocket query import against the plain one: the same
# caches and additional waypoints imported by `quillfer-tool import` from
# the .zip (one list) and from the two unzipped GPX files (two lists, read
# side by side as the tool does), and the caches file alone as the floor.
# Reported per size: peak resident set size (GNU time's %M, the largest of
# the runs), the median wall time, the points stored; at the end how the
# zip import's peak grows from the first size to the last against the plain
# import's.
#
#   bench/zip-vs-plain-import.sh [BUILD_DIR] [CACHES...]
#
# BUILD_DIR holds quillfer-tool and bench/MakePocketQuery (default:
# build-bench). CACHES default to 10000 and 100000 (about 60 MB and 600 MB
# of GPX). QUILLFER_BENCH_CPU, QUILLFER_BENCH_RUNS (default 3 here) and
# QUILLFER_BENCH_DIR as in bench/compare-lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
: "${QUILLFER_BENCH_RUNS:=3}"
source bench/compare-lib.sh

tool=$(find_tool "$build")
make_pq="$build/bench/MakePocketQuery"
[ -x "$make_pq" ] || { echo "missing $make_pq (build MakePocketQuery first)" >&2; exit 2; }
need_commands /usr/bin/time taskset

# measure COMMAND...: pinned runs; prints "median_seconds peak_kb".
measure() {
  local times=() peak_kb=0 out="$work/time.txt" s kb
  for ((i = 0; i < bench_runs; i++)); do
    if ! taskset -c "$bench_cpu" /usr/bin/time -f "%e %M" -o "$out" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"; then
      echo "failed: $*" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    fi
    read -r s kb <"$out"
    times+=("$s")
    [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  done
  printf "%s %s\n" "$(median "${times[@]}")" "$peak_kb"
}

# The waypoints the tool reported storing (third field of its lines).
stored() { awk '{ for (i = 1; i < NF; ++i) if ($(i + 1) ~ /^waypoints/) n += $i } END { print n + 0 }' "$work/stdout.txt"; }

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

printf "%-8s %8s %8s | %-22s | %-22s | %-22s\n" caches "GPX MB" "zip MB" "zip: s, peak MB, pts" \
  "plain pair: s, MB, pts" "caches only: s, MB"
declare -A zip_rss plain_rss
for n in "${sizes[@]}"; do
  gpx="$work/pq-$n.gpx" wpts="$work/pq-$n-wpts.gpx" zip="$work/pqzip-$n.zip"
  [ -f "$zip" ] || "$make_pq" "$n" "$gpx" 1 --wpts "$wpts" --zip "$zip"
  gpx_mb=$(awk -v a="$(stat -c %s "$gpx")" -v b="$(stat -c %s "$wpts")" 'BEGIN { printf "%.1f", (a + b) / 1e6 }')
  zip_mb=$(awk -v b="$(stat -c %s "$zip")" 'BEGIN { printf "%.1f", b / 1e6 }')

  read -r zip_s zip_kb < <(measure "$tool" import "$zip")
  zip_pts=$(stored)
  read -r plain_s plain_kb < <(measure "$tool" import "$gpx" "$wpts")
  plain_pts=$(stored)
  [ "$zip_pts" -eq "$plain_pts" ] ||
    { echo "the zip import stored $zip_pts waypoints, the plain files $plain_pts" >&2; exit 1; }
  read -r one_s one_kb < <(measure "$tool" import "$gpx")
  zip_rss[$n]=$zip_kb plain_rss[$n]=$plain_kb
  printf "%-8s %8s %8s | %6s %7s %7s | %6s %7s %7s | %6s %7s\n" "$n" "$gpx_mb" "$zip_mb" \
    "$zip_s" "$(mb "$zip_kb")" "$zip_pts" "$plain_s" "$(mb "$plain_kb")" "$plain_pts" "$one_s" "$(mb "$one_kb")"
  rm -f "$work"/pq-"$n".TUR "$work"/pq-"$n"-wpts.TUR "$work"/pqzip-"$n".TUR "$work"/*.cachedetails
done

if [ ${#sizes[@]} -ge 2 ]; then
  first=${sizes[0]} last=${sizes[${#sizes[@]} - 1]}
  awk -v a="${zip_rss[$first]}" -v b="${zip_rss[$last]}" -v c="${plain_rss[$first]}" -v d="${plain_rss[$last]}" \
    -v f="$first" -v l="$last" 'BEGIN {
      printf "peak RSS %s -> %s caches: zip %.1f -> %.1f MB (%+.1f MB), plain pair %.1f -> %.1f MB (%+.1f MB)\n",
        f, l, a / 1024, b / 1024, (b - a) / 1024, c / 1024, d / 1024, (d - c) / 1024 }'
fi
