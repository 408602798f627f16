#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly on its
# seed corpus (QUILLFER_FUZZ_SECONDS, default 30 s per target).
#   scripts/fuzz.sh                 every target
#   scripts/fuzz.sh fuzz_nmea       the targets whose names match
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
seconds=${QUILLFER_FUZZ_SECONDS:-30}
# Real GPX/KML/LOC/NMEA files beside the checkout join the readers' corpora.
samples=()
[ -d ../shared/testdata/real ] && samples=(-DQUILLFER_FUZZ_SAMPLES="$(cd ../shared/testdata/real && pwd)")
# The "fuzz" preset (CMakePresets.json): clang, no GUI, no tests, in build-fuzz/.
cmake --preset fuzz -DQUILLFER_FUZZ_SECONDS="$seconds" "${samples[@]}"
cmake --build "$build" -j "$(nproc)"

filter=()
[ $# -gt 0 ] && filter=(-R "$(IFS='|'; echo "$*")")
ctest --test-dir "$build" -L fuzz --output-on-failure --no-tests=error -j "$(nproc)" "${filter[@]}"
