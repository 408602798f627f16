// Arbitrary bytes as a text file, read by the TXT importer's reader from a
// scratch file into a fresh scratch cache list (named lines make POIs), then
// walked: the tour must hold exactly the points and waypoints the reader
// counted, every waypoint with its named-symbol record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/ImportFuzz.h"
#include "io/TxtImport.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace {

using namespace qf;

void Check(bool ok) {
  if (!ok) std::abort();
}

class CountingWalker final : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t records = 0;
  std::uint32_t named = 0;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    // A waypoint whose symbol is "TimeStamp" is stored as a time stamp.
    Check(record.IsNamedSymbol() || record.IsTimeStamp());
    ++records;
    WString name;
    if (record.nameOffset != 0 && ReadText(record.nameOffset, name)) ++named;
    return TourWalker::OnRecord(record);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path source = fuzz::ScratchDevice("fuzz_txt_import.") / "f.txt";
  fuzz::WriteScratchFile(source, data, size);

  std::int32_t points = 0, waypoints = 0;
  std::unique_ptr<Tour> tour;
  {
    // Not probed: the scratch list is created anew (truncated), never appended to.
    TourDocument document(nullptr, u"\\f.TUR", -1, kTourMapCacheList, true);
    Check(document.tour != nullptr);
    document.syncAtEnd = true;  // as the importer runs it
    DeviceFile file = DeviceFile::Open(source, FileOpen::Read);
    Check(file.IsOpen());
    TxtReader reader(document);
    std::uint64_t lastConsumed = 0;
    reader.ReadAll(file, [&](std::uint64_t consumed) {
      Check(consumed >= lastConsumed && consumed <= size);
      lastConsumed = consumed;
    });
    points = reader.TrackPoints();
    waypoints = reader.Waypoints();
    Check(waypoints <= points);
    tour.reset(document.ReleaseTour());
  }
  Check(tour != nullptr);
  CountingWalker walker(tour.get());
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.pointCount == static_cast<std::uint32_t>(points));
  Check(walker.records == static_cast<std::uint32_t>(waypoints));
  Check(walker.named <= walker.records);
  return 0;
}
