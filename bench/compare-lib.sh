# Shared by the whole-process comparisons (bench/*-vs-*.sh); sourced, not run.
#
# Two commands are run in alternation, each run pinned to one core, so that
# a change in the machine's load falls on both alike; the report gives each
# command's median wall time and two ratios: median against median and the
# median of the pairs' own ratios.
#
#   QUILLFER_BENCH_CPU   the core (default 14)
#   QUILLFER_BENCH_RUNS  pairs of runs (default 5)
#   QUILLFER_BENCH_DIR   folder for the generated files (default: a
#                        temporary folder, removed at the end)

bench_cpu=${QUILLFER_BENCH_CPU:-14}
bench_runs=${QUILLFER_BENCH_RUNS:-5}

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

# find_tool BUILD_DIR: the quillfer-tool of a build tree.
find_tool() {
  local candidate
  for candidate in "$1/tools/quillfer-tool" "$1/tools/quillfer-tool/quillfer-tool" "$1/quillfer-tool"; do
    [ -f "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return; }
  done
  echo "missing quillfer-tool in $1" >&2
  exit 2
}

need_commands() {
  local need
  for need in "$@"; do
    command -v "$need" >/dev/null || { echo "missing $need" >&2; exit 2; }
  done
}

# The script pins itself, so that each command inherits the core: a taskset
# in front of every run would add its own start to each timing.
taskset -pc "$bench_cpu" $$ >/dev/null

# run_once [--in FILE] [--out FILE] COMMAND...: one run on the bench core;
# prints its wall time in seconds. Standard input comes from FILE (else
# /dev/null); standard output goes to FILE (else $work/stdout.txt),
# standard error to $work/stderr.txt. The redirections are the shell's own,
# with no second shell, and the clock is bash's (no process of its own), so
# a short command is not charged for starting other programs.
run_once() {
  local in=/dev/null out=$work/stdout.txt start stop
  while :; do
    case $1 in
      --in) in=$2; shift 2 ;;
      --out) out=$2; shift 2 ;;
      *) break ;;
    esac
  done
  # The previous run's output goes before the clock starts: truncating it
  # (gpsdecode writes 120 MB for the NMEA log) would be charged to this run.
  rm -f "$work/stdout.txt" "$work/stderr.txt"
  [ "$out" = /dev/null ] || rm -f "$out"
  start=$EPOCHREALTIME
  if ! "$@" <"$in" >"$out" 2>"$work/stderr.txt"; then
    stop=$EPOCHREALTIME
    echo "failed: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  stop=$EPOCHREALTIME
  # EPOCHREALTIME has the locale's decimal sign.
  awk -v a="${start/,/.}" -v b="${stop/,/.}" 'BEGIN { printf "%.5f\n", b - a }'
}

median() { printf "%s\n" "$@" | sort -g | awk '{ t[NR] = $1 } END { print (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'; }

# compare LABEL: runs the arrays first_cmd and second_cmd in alternation.
# The optional functions before_first / after_first run around each run of
# the first command (outside the timing): to remove its output, to check it.
# Prints "LABEL  first_median  second_median  ratio_of_medians  median_ratio".
compare() {
  local label=$1 a b firsts=() seconds=() ratios=()
  for ((i = 0; i < bench_runs; i++)); do
    declare -F before_first >/dev/null && before_first
    a=$(run_once "${first_cmd[@]}")
    declare -F after_first >/dev/null && after_first
    b=$(run_once "${second_cmd[@]}")
    firsts+=("$a")
    seconds+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print (b > 0 ? a / b : 0) }')")
  done
  local ma mb
  ma=$(median "${firsts[@]}")
  mb=$(median "${seconds[@]}")
  printf "%-24s %9.4f %9.4f %8.3f %8.3f\n" "$label" "$ma" "$mb" \
    "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$(median "${ratios[@]}")"
}

compare_header() {
  printf "%-24s %9s %9s %8s %8s\n" "$1" "$2 s" "$3 s" "ratio" "med.pair"
}
