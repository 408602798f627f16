#!/bin/sh
# Makes the alarm sounds of the program folder's Sound folder: short
# generated chimes, 16-bit mono at 22050 Hz. Needs sox. Run from anywhere;
# the files are written next to this script.
#
#   GeoCache.wav      the alarm sound (two rising notes)
#   <symbol>.wav      the sound of waypoints with that symbol
set -eu
cd "$(dirname "$0")"

chime() {  # file, then one "frequency:seconds" per note
  out=$1; shift
  parts=""
  for note in "$@"; do
    f=${note%%:*}; d=${note##*:}
    parts="$parts synth $d sine $f fade q 0.01 $d 0.04 gain -6 :"
  done
  # shellcheck disable=SC2086
  sox -n -r 22050 -b 16 -c 1 -e signed-integer "$out" ${parts%:}
}

chime GeoCache.wav 1319:0.15 1760:0.25
chime Hotel.wav 660:0.12 880:0.12 660:0.16
chime Restaurant.wav 988:0.10 1319:0.10 988:0.20
chime "Parking Area.wav" 523:0.30
chime Summit.wav 784:0.10 988:0.10 1175:0.10 1568:0.25
