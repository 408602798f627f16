// Arbitrary bytes as a KML file through the KML reader's three passes (see
// ImportFuzz.h for the set-up and what is checked). Even-sized inputs are
// read with waypoints marked.

#include <cstddef>
#include <cstdint>

#include "fuzz/ImportFuzz.h"
#include "io/KmlImport.h"

namespace {

constexpr qf::fuzz::ImportTarget kKml{.scratchPrefix = "fuzz_kml_import.",
                                      .sourceName = "in.kml",
                                      .blockBytes = qf::KmlReader::kBlockBytes,
                                      .symbolChars = qf::KmlReader::kSymbolChars,
                                      .nameUnits = qf::KmlReader::kNameUnits,
                                      .descriptionUnits = qf::KmlReader::kDescriptionUnits,
                                      .standAlone = false};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qf::fuzz::FuzzImport(kKml, data, size, [&](qf::TourDocument& document, qf::DeviceFile& in, std::size_t block) {
    qf::KmlReader reader(document, size % 2 == 0);
    reader.ReadAll(in, block);
    return reader.Waypoints();
  });
  return 0;
}
