#!/usr/bin/env bash
# Builds Quillfer and runs the whole test suite (the CMake presets
# "release" and "sanitizer", CMakePresets.json).
#   scripts/test.sh              release build with debug info in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --quick      only the unit tests (ctest -L unit)
# Warnings are errors when CI=true or with --werror. First installs what the
# tests need beyond building (scripts/setup.sh --tests; nothing when it is
# there already).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=release
build=build
labels=()
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
for arg in "$@"; do
  case "$arg" in
    --sanitize) preset=sanitizer; build=build-asan ;;
    --quick) labels=(-L unit) ;;
    --werror) werror=ON ;;
    *) echo "usage: $0 [--sanitize] [--quick] [--werror]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh --tests

jobs=$(nproc)
cmake --preset "$preset" -DQUILLFER_WERROR="$werror"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "${labels[@]}"
