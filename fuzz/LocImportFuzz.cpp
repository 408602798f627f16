// Arbitrary bytes as a LOC file: the whole file goes through the LOC reader
// into a fresh scratch tour (with the POI texts written through the POI
// store), which is then walked and every waypoint's texts read back. The
// stored waypoints must be exactly the reader's count, all stand-alone, and
// their texts within the reader's limits.
//
// Inputs whose size is a multiple of 3 are fed in small blocks (1 to 61
// bytes, by the last byte).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzScratch.h"
#include "io/LocImport.h"
#include "platform/DeviceFile.h"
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

class ReadBack : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t waypoints = 0;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    Check((p.flags & (kPointAnnotated | kPointStandAlone)) == (kPointAnnotated | kPointStandAlone));
    ++waypoints;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Check(record.IsNamedSymbol());
    Check(record.SymbolName().size() <= LocReader::kRecordSymbolChars);
    WString text;
    ReadText(record.nameOffset, text);
    Check(text.size() <= LocReader::kNameUnits);
    ReadText(record.descriptionOffset, text);
    Check(text.size() <= LocReader::kDescriptionUnits);
    return TourWalker::OnRecord(record);
  }
};

const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path& root = []() -> const std::filesystem::path& {
    const std::filesystem::path& r = fuzz::ScratchRoot("fuzz_loc_import.");
    PlatformServices services;
    services.files = new DeviceFileSystem(r, kDefaultProgramFolder, r / "program");
    InstallServices(services);
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path source = ScratchRoot() / "in.loc";
  fuzz::WriteScratchFile(source, data, size);

  // A whole file comes in one read either way; a block just past its size
  // spares a zero-filled buffer of the reader's full block per input.
  const std::size_t block = size % 3 == 0 && size > 0 ? 1 + data[size - 1] % 61
                                                            : std::min(LocReader::kBlockBytes, size + 1);
  std::int32_t waypoints = 0;
  std::unique_ptr<Tour> tour;
  {
    // Not probed: the scratch tour is created anew (truncated), never appended to.
    TourDocument document(nullptr, u"\\out.TUR", -1, kTourMapCacheList, true);
    Check(document.tour != nullptr);
    DeviceFile in = DeviceFile::Open(source, FileOpen::Read);
    Check(in.IsOpen());
    LocReader reader(document);
    reader.ReadAll(in, block);
    waypoints = reader.Waypoints();
    Check(waypoints >= 0);
    tour.reset(document.ReleaseTour());
  }
  ReadBack walker(tour.get());
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.waypoints == static_cast<std::uint32_t>(waypoints));
  return 0;
}
