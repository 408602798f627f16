// What the import targets share: the scratch device (all of them), and for
// KML and LOC the whole run: the input as a scratch file on the scratch
// device, read by the target's reader into a fresh scratch cache list,
// which is then walked with every record's symbol and texts read
// back. The stored points must all be waypoints, exactly as many as the
// reader counted, and their texts within the reader's limits.
//
// Inputs whose size is a multiple of 3 are fed in small blocks (1 to 61
// bytes, by the last byte), so that the parser splits texts and
// coordinates at every possible place.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzScratch.h"
#include "platform/DeviceFile.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

struct ImportTarget {
  const char* scratchPrefix;  // of the scratch folder
  const char* sourceName;     // the scratch file the input is written to
  std::size_t blockBytes;     // the reader's full block
  std::size_t symbolChars;    // limits of a stored record
  std::size_t nameUnits;
  std::size_t descriptionUnits;
  bool standAlone;  // every waypoint also carries the stand-alone flag
};

class ImportedTourWalker : public TourWalker {
 public:
  ImportedTourWalker(Tour* walked, const ImportTarget& target) : TourWalker(walked), target_(target) {}
  std::uint32_t annotated = 0;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    if (target_.standAlone)
      Check((p.flags & (kPointAnnotated | kPointStandAlone)) == (kPointAnnotated | kPointStandAlone));
    if (p.flags & kPointAnnotated) ++annotated;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Check(record.IsNamedSymbol());
    Check(record.SymbolName().size() <= target_.symbolChars);
    WString text;
    ReadText(record.nameOffset, text);
    Check(text.size() <= target_.nameUnits);
    ReadText(record.descriptionOffset, text);
    Check(text.size() <= target_.descriptionUnits);
    return TourWalker::OnRecord(record);
  }

 private:
  const ImportTarget& target_;
};

// The scratch folder, installed once as the device's file system.
inline const std::filesystem::path& ScratchDevice(const char* prefix) {
  static const std::filesystem::path& root = [prefix]() -> const std::filesystem::path& {
    const std::filesystem::path& r = ScratchRoot(prefix);
    PlatformServices services;
    services.files = new DeviceFileSystem(r, kDefaultProgramFolder, r / "program");
    InstallServices(services);
    return r;
  }();
  return root;
}

// read(document, file, blockBytes) runs the target's reader and returns
// its waypoint count.
template <typename Read>
void FuzzImport(const ImportTarget& target, const std::uint8_t* data, std::size_t size, Read read) {
  const std::filesystem::path source = ScratchDevice(target.scratchPrefix) / target.sourceName;
  WriteScratchFile(source, data, size);

  // A whole file comes in one read either way; a block just past its size
  // spares a zero-filled buffer of the reader's full block per input.
  const std::size_t block = size % 3 == 0 && size > 0 ? 1 + data[size - 1] % 61 : std::min(target.blockBytes, size + 1);
  std::int32_t waypoints = 0;
  std::unique_ptr<Tour> tour;
  {
    // Not probed: the scratch tour is created anew (truncated), never appended to.
    TourDocument document(nullptr, u"\\out.TUR", -1, kTourMapCacheList, true);
    Check(document.tour != nullptr);
    DeviceFile in = DeviceFile::Open(source, FileOpen::Read);
    Check(in.IsOpen());
    waypoints = read(document, in, block);
    Check(waypoints >= 0);
    tour.reset(document.ReleaseTour());
  }
  ImportedTourWalker walker(tour.get(), target);
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.annotated == static_cast<std::uint32_t>(waypoints));
  Check(walker.pointCount == walker.annotated);
}

}  // namespace qf::fuzz
