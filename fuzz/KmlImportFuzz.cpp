// Arbitrary bytes as a KML file: the whole file goes through the KML
// reader's three passes into a fresh scratch tour, which is then walked
// and every stored waypoint's texts read back. The stored waypoints must
// be exactly the reader's count and their texts within the reader's limits.
//
// Inputs whose size is a multiple of 3 are fed in small blocks (1 to 61
// bytes, by the last byte), so that expat splits texts and coordinates
// at every possible place.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzScratch.h"
#include "io/KmlImport.h"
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
  std::uint32_t annotated = 0;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    if (p.flags & kPointAnnotated) ++annotated;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Check(record.IsNamedSymbol());
    Check(record.SymbolName().size() <= KmlReader::kSymbolChars);
    WString text;
    ReadText(record.nameOffset, text);
    Check(text.size() <= KmlReader::kNameUnits);
    ReadText(record.descriptionOffset, text);
    Check(text.size() <= KmlReader::kDescriptionUnits);
    return TourWalker::OnRecord(record);
  }
};

const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path& root = []() -> const std::filesystem::path& {
    const std::filesystem::path& r = fuzz::ScratchRoot("fuzz_kml_import.");
    PlatformServices services;
    services.files = new DeviceFileSystem(r, kDefaultProgramFolder, r / "program");
    InstallServices(services);
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path source = ScratchRoot() / "in.kml";
  fuzz::WriteScratchFile(source, data, size);

  // A whole file comes in one read either way; a block just past its size
  // spares a zero-filled buffer of the reader's full block per input.
  const std::size_t block = size % 3 == 0 && size > 0 ? 1 + data[size - 1] % 61
                                                            : std::min(KmlReader::kBlockBytes, size + 1);
  std::int32_t waypoints = 0;
  std::unique_ptr<Tour> tour;
  {
    // Not probed: the scratch tour is created anew (truncated), never appended to.
    TourDocument document(nullptr, u"\\out.TUR", -1, kTourMapCacheList, true);
    Check(document.tour != nullptr);
    DeviceFile in = DeviceFile::Open(source, FileOpen::Read);
    Check(in.IsOpen());
    KmlReader reader(document, size % 2 == 0);
    reader.ReadAll(in, block);
    waypoints = reader.Waypoints();
    Check(waypoints >= 0);
    tour.reset(document.ReleaseTour());
  }
  ReadBack walker(tour.get());
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.annotated == static_cast<std::uint32_t>(waypoints));
  Check(walker.pointCount == walker.annotated);
  return 0;
}
