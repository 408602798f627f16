// Arbitrary bytes as an old tour file, converted to version 9. Either the
// conversion is refused and the file is exactly as it was (no copy, no
// temporary file left), or the old file is kept byte for byte as "_old" and
// the new one walks to the same points (tests/support/ConvertedTourCheck.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz/TourFileFuzz.h"
#include "tests/support/ConvertedTourCheck.h"
#include "tours/TourDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  const fuzz::ScratchTour file = fuzz::WriteScratchTour("fuzz_tour_convert.", data, size);
  const std::vector<std::uint8_t> input(data, data + size);
  const auto original = testing::CollectPoints(file.device);
  const Seconds1980 firstTime = ConverterTimeCounter();
  const ConvertResult result = ConvertTourFile(file.device);
  std::filesystem::path old = file.host;
  old += "_old";
  // No part file (the new file written aside) is left.
  for (const auto& e : std::filesystem::directory_iterator(file.host.parent_path()))
    fuzz::Check(e.path().filename().string().find(".part-") == std::string::npos);
  if (!result.ok) {
    fuzz::Check(!result.error.empty());
    fuzz::Check(!std::filesystem::exists(old));
    fuzz::Check(fuzz::ReadHostFile(file.host) == input);
    return 0;
  }
  fuzz::Check(fuzz::ReadHostFile(old) == input);
  fuzz::Check(original.has_value());
  const auto converted = testing::CollectPoints(file.device);
  fuzz::Check(converted.has_value());
  const std::string difference = testing::CompareConvertedPoints(*original, *converted, firstTime);
  if (!difference.empty()) {
    std::fprintf(stderr, "converted file differs: %s\n", difference.c_str());
    std::abort();
  }
  fuzz::Check(result.points == converted->size());
  return 0;
}
