#!/usr/bin/env bash
# Builds Quillfer and runs its main job as far as it exists today:
#   1. the virtual receiver walks from the sample start towards a cache and
#      the navigator's GPS port reads it (one fix line per second);
#   2. the sample positions in every format the navigator shows, with
#      distance and direction between consecutive positions;
#   3. the navigator itself (without a display it draws offscreen) guides
#      the virtual receiver's walk to the demonstration caches: it imports
#      them, follows them one after the other with the destination guide
#      and the proximity alarm, leaves pictures of each destination change
#      and alarm in out/screenshots/ and its log (destinations, distances,
#      alarm stages, sounds) in out/quillfer.log, and ends by itself; its
#      device (registry, files) lives in out/device/.
# Everything printed is also kept in out/run.log.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFER_TESTS=OFF \
  -DQUILLFER_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quillfer quillfer-tool quillfer-gpssim

tool=./build/tools/quillfer-tool
sim=./build/tools/gpssim/quillfer-gpssim
mkdir -p out
link="$(pwd)/out/gps"
cache=48.120833,11.52

walk() {
  echo "# quillfer-gpssim walks at 5 km/h, 5 times real time, to the cache at 48°07.250'N 11°31.200'E"
  "$sim" --link "$link" --start 48.1173,11.5167 --to "$cache" --speed 5 --rate 5 \
    --duration 600 >/dev/null &
  local sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  echo "# quillfer-tool nmea --port $(basename "$link") --seconds 3  (date, time, lat, lon, alt, used, view, km/h, course, mode, hdop)"
  "$tool" nmea --port "$link" --baud 4800 --seconds 3 | tee out/fixes.tsv
  local last
  last=$(tail -n 1 out/fixes.tsv | cut -f 2,3)
  echo "# distance and direction from the last fix to the cache"
  "$tool" coord --format dm --to "${cache/,/ }" "${last/$'\t'/ }"
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  trap - EXIT
}

navigate() {
  local nav_link
  nav_link="$(pwd)/out/gps-nav"
  echo "# quillfer-gpssim walks past the four demonstration caches (data/samples/demo-walk.txt)"
  echo "# at 5 km/h, 10 times real time; quillfer --demo imports data/samples/demo-caches.gpx,"
  echo "# guides from cache to cache and ends by itself once every cache has been reached"
  "$sim" --link "$nav_link" --start 48.1173,11.5167 --waypoints data/samples/demo-walk.txt --speed 5 --rate 10 \
    --duration 1200 >/dev/null &
  local sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "$nav_link" ] && break; sleep 0.1; done
  rm -rf out/screenshots out/quillfer.log
  # Its own instance name, so that a navigator the user is running is left alone.
  local code=0
  QUILLFER_DEVICE_ROOT="$(pwd)/out/device" QUILLFER_INSTANCE_NAME="quillfer-demo-$$" \
    timeout 300 ./build/quillfer --demo --port "$nav_link" --baud 4800 \
    --screenshots out/screenshots --shot-interval 0 --log out/quillfer.log 2>/dev/null || code=$?
  echo "# quillfer exited with $code; its log (out/quillfer.log) without the distance lines:"
  grep -v '^guide: [0-9]' out/quillfer.log 2>/dev/null || true
  echo "# $(grep -c '^guide: [0-9]' out/quillfer.log || true) distance lines, e.g.:"
  grep '^guide: [0-9]' out/quillfer.log | awk 'NR % 25 == 1' || true
  echo "# pictures of the window: $(ls out/screenshots 2>/dev/null | tr '\n' ' ')"
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  trap - EXIT
  # A navigator that did not run or did not finish its walk fails the job.
  return "$code"
}

{
  walk
  echo
  echo "# quillfer-tool coord --format all --distance < data/samples/positions.txt"
  "$tool" coord --format all --distance < data/samples/positions.txt
  echo
  navigate
} 2>&1 | tee out/run.log
exit "${PIPESTATUS[0]}"
