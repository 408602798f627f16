// Arbitrary bytes as a LOC file through the LOC reader, each waypoint
// stored with its texts in one write (see ImportFuzz.h for the set-up and
// what is checked). Every stored waypoint must also be stand-alone.

#include <cstddef>
#include <cstdint>

#include "fuzz/ImportFuzz.h"
#include "io/LocImport.h"

namespace {

constexpr qf::fuzz::ImportTarget kLoc{.scratchPrefix = "fuzz_loc_import.",
                                      .sourceName = "in.loc",
                                      .blockBytes = qf::LocReader::kBlockBytes,
                                      .symbolChars = qf::LocReader::kRecordSymbolChars,
                                      .nameUnits = qf::LocReader::kNameUnits,
                                      .descriptionUnits = qf::LocReader::kDescriptionUnits,
                                      .standAlone = true};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qf::fuzz::FuzzImport(kLoc, data, size, [](qf::TourDocument& document, qf::DeviceFile& in, std::size_t block) {
    qf::LocReader reader(document);
    reader.ReadAll(in, block);
    return reader.Waypoints();
  });
  return 0;
}
