#!/usr/bin/env bash
# Builds Quillfer and runs the whole test suite.
#   scripts/test.sh              release build with debug info in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
# Warnings are errors when CI=true or with --werror. First installs what the
# tests need beyond building (scripts/setup.sh --tests; nothing when it is
# there already).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
sanitize=OFF
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=ON; build=build-asan ;;
    --werror) werror=ON ;;
    *) echo "usage: $0 [--sanitize] [--werror]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh --tests

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFER_WERROR="$werror" -DQUILLFER_SANITIZE="$sanitize" -DQUILLFER_TESTS=ON \
  -DQUILLFER_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
