#!/usr/bin/env bash
# Builds Quillfer and runs its main job. For now that is the coordinate
# converter: the sample positions in every format the navigator shows,
# with distance and direction between consecutive positions. The output is
# printed and kept in out/run.log.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFER_TESTS=OFF \
  -DQUILLFER_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quillfer-tool

mkdir -p out
{
  echo "# quillfer-tool coord --format all --distance < data/samples/positions.txt"
  ./build/tools/quillfer-tool coord --format all --distance < data/samples/positions.txt
} 2>&1 | tee out/run.log
