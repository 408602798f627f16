// Arbitrary bytes as a KML file: the whole file goes through the KML
// reader's three passes into a fresh scratch tour, which is then walked
// and every stored waypoint's texts read back. The stored waypoints must
// be exactly the reader's count and their texts within the reader's limits.
//
// Inputs whose size is a multiple of 3 are fed in small blocks (1 to 61
// bytes, by the last byte), so that expat splits texts and coordinates
// at every possible place.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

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

struct Scratch {
  std::filesystem::path root;
  DeviceFileSystem* fs = nullptr;

  Scratch() {
    char pattern[] = "/tmp/fuzz_kml_import.XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    root = pattern;
    fs = new DeviceFileSystem(root, kDefaultProgramFolder, root / "program");
    PlatformServices services;
    services.files = fs;
    InstallServices(services);
  }
};

Scratch& TheScratch() {
  static Scratch* scratch = new Scratch;
  static const bool cleanup = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(TheScratch().root, ignored);
  }) == 0;
  (void)cleanup;
  return *scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& scratch = TheScratch();
  const std::filesystem::path source = scratch.root / "in.kml";
  {
    std::FILE* f = std::fopen(source.c_str(), "wb");
    Check(f != nullptr);
    if (size > 0) Check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
  }
  std::error_code ignored;
  std::filesystem::remove(scratch.root / "out.TUR", ignored);

  const std::size_t block = size % 3 == 0 && size > 0 ? 1 + data[size - 1] % 61 : KmlReader::kBlockBytes;
  std::int32_t waypoints = 0;
  std::unique_ptr<Tour> tour;
  {
    TourDocument document(nullptr, u"\\out.TUR", -1, kTourMapCacheList, false);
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
