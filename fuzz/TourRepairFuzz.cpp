// Arbitrary bytes as a tour file left by an interrupted recording, repaired
// as before continuing it. A file that is no tour file stays as it was. A
// repaired one walks to the same points with the same texts as before, every
// block header's length word then reaches the next header, and a second
// repair finds nothing left to do.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz/TourFileFuzz.h"
#include "tests/support/ConvertedTourCheck.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  const fuzz::ScratchTour file = fuzz::WriteScratchTour("fuzz_tour_repair.", data, size);
  const std::vector<std::uint8_t> input(data, data + size);
  const auto before = testing::CollectPoints(file.device);

  RepairReport report;
  {
    Tour tour(u"t", file.device);
    RepairBlocks(tour, &report);
    fuzz::Check(!tour.fileHandle.IsOpen());
  }
  fuzz::Check(report.writeError == FileError::None && report.failed.empty());
  if (!report.readable) {
    // Only a file whose start entry itself is cut is cut to nothing (a
    // continued recording then writes a new start).
    fuzz::Check(!before.has_value() || (before->empty() && report.tail.cut == size));
    if (!before) fuzz::Check(fuzz::ReadHostFile(file.host) == input);
    return 0;
  }
  auto after = testing::CollectPoints(file.device);
  fuzz::Check(before.has_value() && after.has_value());
  // A point whose entry was cut short (its record cut off, say) is cut off
  // with the rest of the torn tail, and texts there are gone; a padded text
  // block reads as its padding now. Everything else walks as before.
  // Relocated copies may lie anywhere, also on the length words and the
  // tail the repair rewrites: they are left out.
  std::vector<testing::SeenPoint> expected = *before;
  for (auto* list : {&expected, &*after}) std::erase_if(*list, [](const testing::SeenPoint& p) { return p.copy; });
  const std::uint64_t repairedSize = std::filesystem::file_size(file.host);
  // The entries cut off are the last ones the walk read: what is left walks
  // as a prefix of before, the whole of it when nothing was cut.
  // (The last point left may have lost its record with the cut.)
  if (report.tail.cut > 0) {
    expected.resize(std::min(after->size(), expected.size()));
    if (!expected.empty()) expected.pop_back();
    after->resize(expected.size());
  }
  // Texts reaching into the cut part are cut too.
  auto reachesCut = [&](std::uint64_t at, const WString& text) { return at + 12 + 2 * text.size() > repairedSize; };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    testing::SeenPoint& p = expected[i];
    if (!p.record) continue;
    testing::SeenRecord* other = i < after->size() && (*after)[i].record ? &*(*after)[i].record : nullptr;
    if (reachesCut(p.record->nameAt, p.record->name)) {
      p.record->name.clear();
      if (other) other->name.clear();
    }
    if (reachesCut(p.record->descriptionAt, p.record->description)) {
      p.record->description.clear();
      if (other) other->description.clear();
    }
  }
  if (report.tail.padded > 0) {
    for (auto* list : {&expected, &*after})
      for (testing::SeenPoint& p : *list)
        if (p.record) p.record->name.clear(), p.record->description.clear();
  }
  if (const std::string d = testing::FirstDifference(expected, *after); !d.empty()) {
    std::fprintf(stderr, "%s file walks differently: %s (cut %llu padded %llu, last point at %u)\n", "repaired",
                 d.c_str(), static_cast<unsigned long long>(report.tail.cut),
                 static_cast<unsigned long long>(report.tail.padded), before->empty() ? 0u : before->back().offset);
    std::abort();
  }
  for (const BlockRepair& r : report.repaired) fuzz::Check(r.oldLength != r.newLength);

  RepairReport again;
  {
    Tour tour(u"t", file.device);
    RepairBlocks(tour, &again);
  }
  fuzz::Check(again.readable && again.repaired.empty() && again.tail.cut == 0 && again.tail.padded == 0);
  fuzz::Check(again.blocks == report.blocks);
  return 0;
}
