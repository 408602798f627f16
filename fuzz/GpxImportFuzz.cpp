// Arbitrary bytes as a GPX file, read by the GPX importer's reader from a
// scratch file into a fresh scratch cache list, then walked: every stored
// entry must be a stand-alone annotated waypoint whose texts stay within
// the reader's limits, as many as the reader counted.
//
// Inputs whose length is a multiple of 4 are fed in 61-byte blocks instead
// of whole, so that tokens, characters and line ends straddle the blocks.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/GpxWaypointWalker.h"
#include "fuzz/ImportFuzz.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path source = fuzz::ScratchDevice("fuzz_gpx_import.") / "f.gpx";
  fuzz::WriteScratchFile(source, data, size);

  std::int32_t counted = 0;
  std::unique_ptr<Tour> tour;
  {
    // Not probed: the scratch list is created anew (truncated), never appended to.
    TourDocument document(nullptr, u"\\f.TUR", -1, kTourMapCacheList, true);
    Check(document.tour != nullptr);
    document.syncAtEnd = true;  // as the importer runs it
    DeviceFile file = DeviceFile::Open(source, FileOpen::Read);
    Check(file.IsOpen());
    GpxReader reader(document);
    // A whole file comes in one read either way; a block just past its size
    // spares a zero-filled buffer of the reader's full block per input.
    const bool ok = reader.ReadAll(file, size % 4 == 0 ? 61 : std::min(GpxReader::kBlockBytes, size + 1));
    Check(ok != reader.Failed());
    Check(reader.LongestDescription() <= GpxReader::kDescriptionUnits);
    if (!ok) Check(reader.ErrorMessage().rfind(u"Error GPS file!\r\nLine=", 0) == 0);
    counted = reader.Waypoints();
    tour.reset(document.ReleaseTour());
  }
  Check(tour != nullptr);
  {
    fuzz::GpxWaypointWalker walker(tour.get());
    Check(walker.Walk());
    Check(!walker.truncated);
    Check(walker.waypoints == static_cast<std::uint32_t>(counted));
  }
  WString description;
  GetDescription(tour.get(), description, 2 * (GpxReader::kDescriptionUnits + 1));
  Check(description.size() <= GpxReader::kDescriptionUnits);
  return 0;
}
