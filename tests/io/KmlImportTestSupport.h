#pragma once
// A scratch device with a cache-list document for the KML and LOC readers,
// and the read-back of what an import stored: every point with its flags,
// its record's symbol and the texts its offsets lead to (read both through
// the walk and through ReadPointTexts, which must agree).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/KmlImport.h"
#include "io/LocImport.h"
#include "platform/DeviceFileSystem.h"
#include "pois/PoiStore.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf::testing {

struct ReadBackPoint {
  TourPoint point{TourPoint::NoTime{}};
  std::uint32_t offset = 0;
  bool annotated = false;
  std::string symbol;
  WString name;         // through the walk's ReadText
  WString description;  // through the walk's ReadText
};

class ReadBackWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<ReadBackPoint> points;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    ReadBackPoint r;
    r.point = p;
    r.offset = recordOffset;
    r.annotated = (p.flags & kPointAnnotated) != 0;
    points.push_back(r);
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    if (!points.empty()) {
      points.back().symbol = std::string(record.SymbolName());
      ReadText(record.nameOffset, points.back().name);
      ReadText(record.descriptionOffset, points.back().description);
    }
    return TourWalker::OnRecord(record);
  }
};

inline constexpr std::uint32_t kFlagBits = 0xFC000000;

class ReaderEnv {
 public:
  ReaderEnv() : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "device");
    std::filesystem::create_directories(dir / "program");
    platform.Install(&fs);
    PoiStore::ResetForTests();
    document = std::make_unique<TourDocument>(nullptr, u"\\import.TUR", -1, kTourMapCacheList, false);
  }
  ~ReaderEnv() { Close(); }

  std::filesystem::path Host(std::string_view name) const { return dir / "device" / std::string(name); }

  std::filesystem::path WriteSource(std::string_view bytes, std::string_view name = "source.xml") const {
    const std::filesystem::path host = Host(name);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return host;
  }

  // The KML reader over a host file.
  bool Kml(const std::filesystem::path& host, std::size_t blockBytes = KmlReader::kBlockBytes,
           bool markWaypoints = true) {
    DeviceFile source = DeviceFile::Open(host, FileOpen::Read);
    if (!source) return false;
    kml = std::make_unique<KmlReader>(*document, markWaypoints,
                                      [this](std::uint64_t index) { progress.push_back(index); });
    return kml->ReadAll(source, blockBytes);
  }
  bool KmlText(std::string_view xml, std::size_t blockBytes = KmlReader::kBlockBytes, bool markWaypoints = true) {
    return Kml(WriteSource(xml, "source.kml"), blockBytes, markWaypoints);
  }

  // The LOC reader over a host file.
  bool Loc(const std::filesystem::path& host, std::size_t blockBytes = LocReader::kBlockBytes) {
    DeviceFile source = DeviceFile::Open(host, FileOpen::Read);
    if (!source) return false;
    loc = std::make_unique<LocReader>(*document, [this](std::uint64_t index) { progress.push_back(index); });
    return loc->ReadAll(source, blockBytes);
  }
  bool LocText(std::string_view xml, std::size_t blockBytes = LocReader::kBlockBytes) {
    return Loc(WriteSource(xml, "source.loc"), blockBytes);
  }

  // Ends the import (the document writes the rest and closes the file) and
  // reads every point back. Texts are read twice, through the walk and
  // through ReadPointTexts; a difference empties the point's name so that
  // the comparison in the test fails.
  std::vector<ReadBackPoint> Stored() {
    Close();
    ReadBackWalker walker(tour.get());
    if (!walker.Walk()) return {};
    std::vector<ReadBackPoint> out = walker.points;
    tour->fileHandle.Close();
    for (ReadBackPoint& p : out) {
      if (!p.annotated) continue;
      WString name, description;
      ReadPointTexts(tour.get(), p.offset, &name, &description);
      if (name != p.name || description != p.description) p.name = u"<texts differ>";
    }
    return out;
  }

  WString Description() {
    Close();
    WString text;
    GetDescription(tour.get(), text, 200000);
    return text;
  }

  void Close() {
    if (!document) return;
    kml.reset();
    loc.reset();
    tour.reset(document->ReleaseTour());
    document.reset();
  }

  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
  std::unique_ptr<TourDocument> document;
  std::unique_ptr<KmlReader> kml;
  std::unique_ptr<LocReader> loc;
  std::unique_ptr<Tour> tour;
  std::vector<std::uint64_t> progress;
};

// A KML document around the given body.
inline std::string Kml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n" +
         std::string(body) + "</Document>\n</kml>\n";
}

// A placemark with a point.
inline std::string Placemark(std::string_view name, std::string_view coordinates, std::string_view extra = {}) {
  return "<Placemark><name>" + std::string(name) + "</name>" + std::string(extra) +
         "<Point><coordinates>" + std::string(coordinates) + "</coordinates></Point></Placemark>\n";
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

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qf::testing
