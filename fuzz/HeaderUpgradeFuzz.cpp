// Arbitrary bytes as a tour file of the startup scan, given a property
// header when it has none. A tour file without a header gains exactly the
// 60 header bytes at offset 8 (everything else unchanged, the old file kept
// as "_orig") and then has a header and walks to the same points; any other
// file stays as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz/TourFileFuzz.h"
#include "tests/support/ConvertedTourCheck.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"
#include "tours/TourMapList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  const fuzz::ScratchTour file = fuzz::WriteScratchTour("fuzz_header_upgrade.", data, size);
  const std::vector<std::uint8_t> input(data, data + size);
  const auto before = testing::CollectPoints(file.device);
  {
    TourMapList list;
    Tour* tour = new Tour(u"t", file.device);
    tour->type = kTourMapTour;
    tour->fileHandle.Close();
    fuzz::Check(list.Add(tour, true));
    list.UpgradeHeaders();
  }
  const std::vector<std::uint8_t> now = fuzz::ReadHostFile(file.host);
  const bool wanted = size >= 12 && LoadInt(data) == kTagStart && LoadInt(data + 8) != kTagName;
  if (!wanted) {
    fuzz::Check(now == input);
    return 0;
  }
  fuzz::Check(now.size() == size + 60);
  fuzz::Check(std::equal(input.begin(), input.begin() + 8, now.begin()));
  fuzz::Check(std::equal(input.begin() + 8, input.end(), now.begin() + 68));
  std::filesystem::path orig = file.host;
  orig += "_orig";
  fuzz::Check(fuzz::ReadHostFile(orig) == input);
  Tour upgraded(u"t", file.device);
  fuzz::Check(ReadHeader(upgraded, true));
  const auto after = testing::CollectPoints(file.device);
  fuzz::Check(before.has_value() == after.has_value());
  if (!before) return 0;
  // The first 8 bytes stay where they were while everything after them
  // moves by 60: a hostile relocation or text offset into them (or before
  // the file) reads something else now. Real files never point there, so
  // such points and texts are left out on both sides.
  auto from = [](std::vector<testing::SeenPoint> points, std::uint64_t start) {
    std::erase_if(points, [&](const testing::SeenPoint& p) { return p.offset < start; });
    for (testing::SeenPoint& p : points) {
      if (!p.record) continue;
      if (p.record->nameAt < start) p.record->name.clear();
      if (p.record->descriptionAt < start) p.record->description.clear();
    }
    return points;
  };
  const auto expected = from(*before, 8);
  const auto found = from(*after, 68);
  if (const std::string d = testing::FirstDifference(expected, found); !d.empty()) {
    std::fprintf(stderr, "upgraded file walks differently: %s\n", d.c_str());
    std::abort();
  }
  return 0;
}
