#!/usr/bin/env bash
# Whole-process GPX import against two readers of the same files: expat's own
# well-formedness checker (xmlwf, the floor for any expat-based reader) and
# gpsbabel reading the file and writing GPX to /dev/null. The pocket queries
# are generated with a fixed seed; each run is repeated and the fastest and
# the median wall time reported, the peak resident set size (GNU time's %M)
# the largest.
#
#   bench/import-vs-xmlwf.sh [BUILD_DIR] [CACHES...]
#
# BUILD_DIR holds quillfer-tool and bench/MakePocketQuery (default: build).
# CACHES default to 10000 and 100000 (about 60 MB and 600 MB of GPX).
# QUILLFER_BENCH_RUNS sets the repetitions (default 3); QUILLFER_BENCH_DIR
# a folder for the generated files (default: a temporary folder, removed).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
runs=${QUILLFER_BENCH_RUNS:-3}

tool=""
for candidate in "$build/tools/quillfer-tool" "$build/tools/quillfer-tool/quillfer-tool" "$build/quillfer-tool"; do
  [ -f "$candidate" ] && [ -x "$candidate" ] && { tool=$candidate; break; }
done
[ -n "$tool" ] || tool="$build/tools/quillfer-tool"
make_pq="$build/bench/MakePocketQuery"
for need in "$tool" "$make_pq"; do
  [ -x "$need" ] || { echo "missing $need (build quillfer-tool and MakePocketQuery first)" >&2; exit 2; }
done
for need in /usr/bin/time xmlwf gpsbabel; do
  command -v "$need" >/dev/null || { echo "missing $need (scripts/setup.sh installs it)" >&2; exit 2; }
done

if [ -n "${QUILLFER_BENCH_DIR:-}" ]; then
  work=$QUILLFER_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
# The tool's device root (registry, program folder) stays inside the work folder.
export QUILLFER_DEVICE_ROOT="$work/device"
mkdir -p "$QUILLFER_DEVICE_ROOT"

# measure COMMAND...: prints "best_seconds median_seconds peak_kb" over the runs.
measure() {
  local times=() peak_kb=0 out="$work/time.txt"
  for ((i = 0; i < runs; i++)); do
    if ! /usr/bin/time -f "%e %M" -o "$out" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"; then
      echo "failed: $*" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    fi
    read -r s kb <"$out"
    times+=("$s")
    [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  done
  printf "%s\n" "${times[@]}" | sort -g | awk -v kb="$peak_kb" \
    '{ t[NR] = $1 } END { printf "%s %s %s\n", t[1], t[int((NR + 1) / 2)], kb }'
}

printf "%-8s %7s | %20s | %20s | %20s | %11s %11s\n" caches MB "import best/med, MB" "xmlwf best/med, MB" \
  "gpsbabel best/med, MB" "/xmlwf" "/babel"
declare -A import_rss
for n in "${sizes[@]}"; do
  gpx="$work/pq-$n.gpx"
  [ -f "$gpx" ] || "$make_pq" "$n" "$gpx" 1
  mb=$(awk -v b="$(stat -c %s "$gpx")" 'BEGIN { printf "%.1f", b / 1e6 }')
  read -r imp_s imp_m imp_kb < <(measure "$tool" import "$gpx")
  grep -q "[[:space:]]$n waypoints" "$work/stdout.txt" ||
    { echo "import of $gpx did not report $n waypoints:" >&2; cat "$work/stdout.txt" >&2; exit 1; }
  read -r xml_s xml_m xml_kb < <(measure xmlwf "$gpx")
  read -r bab_s bab_m bab_kb < <(measure gpsbabel -i gpx -f "$gpx" -o gpx -F /dev/null)
  import_rss[$n]=$imp_kb
  # Ratios: best against best, then median against median.
  printf "%-8s %7s | %6s %6s %6.1f | %6s %6s %6.1f | %6s %6s %6.1f | %5.2f %5.2f %5.2f %5.2f\n" "$n" "$mb" \
    "$imp_s" "$imp_m" "$(awk -v k="$imp_kb" 'BEGIN { print k / 1024 }')" \
    "$xml_s" "$xml_m" "$(awk -v k="$xml_kb" 'BEGIN { print k / 1024 }')" \
    "$bab_s" "$bab_m" "$(awk -v k="$bab_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v a="$imp_s" -v b="$xml_s" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$imp_m" -v b="$xml_m" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$imp_s" -v b="$bab_s" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$imp_m" -v b="$bab_m" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  rm -f "$work/pq-$n.TUR"
done

if [ ${#sizes[@]} -ge 2 ]; then
  first=${sizes[0]} last=${sizes[${#sizes[@]} - 1]}
  awk -v a="${import_rss[$first]}" -v b="${import_rss[$last]}" -v f="$first" -v l="$last" \
    'BEGIN { printf "import peak RSS %s -> %s caches: %.1f MB -> %.1f MB (%+.0f%%)\n", f, l, a / 1024, b / 1024, (b - a) * 100 / a }'
fi
