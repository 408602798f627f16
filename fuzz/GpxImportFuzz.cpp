// Arbitrary bytes as a GPX file, read by the GPX importer's reader from a
// scratch file into a fresh scratch cache list, then walked: every stored
// entry must be a stand-alone annotated waypoint whose texts stay within
// the reader's limits, as many as the reader counted.
//
// Inputs whose length is a multiple of 4 are fed in 61-byte blocks instead
// of whole, so that tokens, characters and line ends straddle the blocks.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "io/GpxImport.h"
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

class CheckingWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t waypoints = 0;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    Check((p.flags & (kPointStandAlone | kPointAnnotated)) == (kPointStandAlone | kPointAnnotated));
    ++waypoints;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Check(record.IsNamedSymbol());
    Check(record.SymbolName().size() <= GpxReader::kRecordSymbolChars);
    WString text;
    if (record.nameOffset != 0) {
      Check(ReadText(record.nameOffset, text));
      Check(!text.empty() && text.size() <= GpxReader::kNameUnits);
    }
    if (record.descriptionOffset != 0) {
      Check(ReadText(record.descriptionOffset, text));
      Check(!text.empty() && text.size() <= GpxReader::kDescriptionUnits);
    }
    return TourWalker::OnRecord(record);
  }
};

struct Scratch {
  std::filesystem::path root;
  DeviceFileSystem* fs = nullptr;

  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_gpx_import.XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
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
  const std::filesystem::path source = scratch.root / "f.gpx";
  {
    std::FILE* f = std::fopen(source.c_str(), "wb");
    Check(f != nullptr);
    if (size > 0) Check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
  }

  std::error_code ignored;
  std::filesystem::remove(scratch.root / "f.TUR", ignored);  // a fresh list, not an append

  std::int32_t counted = 0;
  std::unique_ptr<Tour> tour;
  {
    TourDocument document(nullptr, u"\\f.TUR", -1, kTourMapCacheList, false);
    Check(document.tour != nullptr);
    document.syncAtEnd = true;  // as the importer runs it
    DeviceFile file = DeviceFile::Open(source, FileOpen::Read);
    Check(file.IsOpen());
    GpxReader reader(document);
    const bool ok = reader.ReadAll(file, size % 4 == 0 ? 61 : GpxReader::kBlockBytes);
    Check(ok != reader.Failed());
    Check(reader.LongestDescription() <= GpxReader::kDescriptionUnits);
    if (!ok) Check(reader.ErrorMessage().rfind(u"Error GPS file!\r\nLine=", 0) == 0);
    counted = reader.Waypoints();
    tour.reset(document.ReleaseTour());
  }
  Check(tour != nullptr);
  {
    CheckingWalker walker(tour.get());
    Check(walker.Walk());
    Check(!walker.truncated);
    Check(walker.waypoints == static_cast<std::uint32_t>(counted));
  }
  WString description;
  GetDescription(tour.get(), description, 2 * (GpxReader::kDescriptionUnits + 1));
  Check(description.size() <= GpxReader::kDescriptionUnits);
  return 0;
}
