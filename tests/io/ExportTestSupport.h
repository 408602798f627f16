#pragma once
// Test support for the tour writers: the fake platform over a device file
// system in a temporary folder (with an empty folder "\Out"), the clock at
// 2009-11-16 07:05:00, and the tours the writer tests export.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/ExportOptions.h"
#include "platform/DeviceFileSystem.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf::testing {

class ExportEnv {
 public:
  ExportEnv();
  ~ExportEnv();

  std::filesystem::path Host(WStringView devicePath) const;
  // The bytes of a device file ("" when it does not exist).
  std::string Read(WStringView devicePath) const;
  bool Exists(WStringView devicePath) const;
  WString Write(WStringView devicePath, const std::vector<std::uint8_t>& bytes);

  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
};

// The export tours are written with TourDocument, like an import does.
struct SamplePoint {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  std::int32_t altitude = kUnknownAltitude;
  std::uint16_t speed = 0;
  Seconds1980 time = 0xFFFFFFFF;
  // What follows the point: nothing, a named symbol, a time stamp (taken
  // at the clock's time) or a legacy category record of this code.
  enum Kind { Track, Named, Stamp, Category } kind = Track;
  std::string symbol;
  std::uint32_t category = 0;
  WString name, description;
};

// A cache list at path with the given points and description (none when
// empty). Returns the path.
WString WriteTour(ExportEnv& env, WStringView path, const std::vector<SamplePoint>& points,
                  WStringView description = {});

// The small tour of the byte-exact tests, "\Tours\Trip.TUR":
//   a track point (lat 100000000, lon 0, 1234.56 m, 12.5 km/h, 07:05:00),
//   the named geocache "Tom & Jerry's <Cache>" with a description and an
//   umlaut (-0.50 m, 07:10:30), the legacy category 517 ("shop") at an
//   unknown altitude without time, and a time stamp at -0.05 m.
// Description "Sunday's walk".
inline constexpr char16_t kSmallTourPath[] = u"\\Tours\\Trip.TUR";
WString WriteSmallTour(ExportEnv& env);

// A tour of an old layout (version 4 ... 6) written word by word: each
// point annotated with a named-symbol record when symbol is not empty; in
// version 6 the record carries a name block.
WString WriteOldTour(ExportEnv& env, WStringView path, std::uint32_t version, const std::vector<SamplePoint>& points);

// A Tour for path as the scan would list it: named after the file, with
// the header read.
std::unique_ptr<Tour> LoadTour(WStringView path);

// The bytes of a UTF-8 literal as std::string (u8"" literals are char8_t).
std::string Bytes(std::u8string_view text);

}  // namespace qf::testing
