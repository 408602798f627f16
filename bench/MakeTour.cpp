// Writes a large tour file for the whole-process walk comparison
// (bench/walk-vs-cat.sh), as TourWalkBench generates it: POINTS points in
// tile blocks, time marks, and every 250 points an annotated waypoint with
// a named-symbol record and its name and description blocks.
//   MakeTour POINTS OUTPUT.TUR

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/GeneratedTour.h"

using namespace qf;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s POINTS OUTPUT.TUR\n", argv[0]);
    return 2;
  }
  const std::uint32_t points = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  qf::WriteGeneratedTour(out, points);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
