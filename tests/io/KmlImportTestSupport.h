#pragma once
// A scratch device with a cache-list document for the KML and LOC readers,
// and the read-back of what an import stored.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReaderTestSupport.h"
#include "io/KmlImport.h"
#include "io/LocImport.h"

namespace qf::testing {

inline constexpr std::uint32_t kFlagBits = 0xFC000000;

class ReaderEnv : public ReaderScratch {
 public:
  ReaderEnv() : ReaderScratch(u"\\import.TUR") {}
  ~ReaderEnv() override { Close(); }

  std::filesystem::path WriteSource(std::string_view bytes, std::string_view name = "source.xml") const {
    return ReaderScratch::WriteSource(bytes, name);
  }

  // The KML reader over a host file.
  bool Kml(const std::filesystem::path& host, std::size_t blockBytes = KmlReader::kBlockBytes,
           bool markWaypoints = true) {
    return Read(kml, host, blockBytes, markWaypoints);
  }
  bool KmlText(std::string_view xml, std::size_t blockBytes = KmlReader::kBlockBytes, bool markWaypoints = true) {
    return Kml(WriteSource(xml, "source.kml"), blockBytes, markWaypoints);
  }

  // The LOC reader over a host file.
  bool Loc(const std::filesystem::path& host, std::size_t blockBytes = LocReader::kBlockBytes) {
    return Read(loc, host, blockBytes);
  }
  bool LocText(std::string_view xml, std::size_t blockBytes = LocReader::kBlockBytes) {
    return Loc(WriteSource(xml, "source.loc"), blockBytes);
  }

  std::unique_ptr<KmlReader> kml;
  std::unique_ptr<LocReader> loc;

 protected:
  void ReleaseReaders() override {
    kml.reset();
    loc.reset();
  }
};

// A KML document around the given body.
inline std::string Kml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n" +
         std::string(body) + "</Document>\n</kml>\n";
}

// A placemark with a point.
inline std::string Placemark(std::string_view name, std::string_view coordinates, std::string_view extra = {}) {
  return "<Placemark><name>" + std::string(name) + "</name>" + std::string(extra) + "<Point><coordinates>" +
         std::string(coordinates) + "</coordinates></Point></Placemark>\n";
}

inline std::string LineString(std::string_view coordinates) {
  return "<Placemark><name>Route</name><LineString><coordinates>" + std::string(coordinates) +
         "</coordinates></LineString></Placemark>\n";
}

inline std::vector<WString> Names(const std::vector<ReadBackPoint>& points) {
  std::vector<WString> names;
  for (const ReadBackPoint& p : points) names.push_back(p.name);
  return names;
}

}  // namespace qf::testing
