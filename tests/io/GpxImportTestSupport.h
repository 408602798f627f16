#pragma once
// A scratch device with a cache-list document to import GPX text into, and
// the read-back of what the import stored (waypoints with their records
// and POI texts, the tour description).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/GpxImport.h"
#include "platform/DeviceFileSystem.h"
#include "pois/PoiStore.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf::testing {

struct StoredWaypoint {
  TourPoint point{TourPoint::NoTime{}};
  std::uint32_t offset = 0;
  std::string symbol;
  WString name;
  WString description;
};

class WaypointCollector : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<StoredWaypoint> waypoints;
  std::uint32_t unannotated = 0;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    if ((p.flags & kPointAnnotated) == 0) ++unannotated;
    StoredWaypoint w;
    w.point = p;
    w.offset = recordOffset;
    waypoints.push_back(w);
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    if (!waypoints.empty()) waypoints.back().symbol = std::string(record.SymbolName());
    return TourWalker::OnRecord(record);
  }
};

class GpxImportEnv {
 public:
  GpxImportEnv() : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "device");
    std::filesystem::create_directories(dir / "program");
    platform.Install(&fs);
    document = std::make_unique<TourDocument>(nullptr, u"\\caches.TUR", -1, kTourMapCacheList, false);
  }

  std::filesystem::path Host(std::string_view name) const { return dir / "device" / std::string(name); }

  void WriteSource(std::string_view bytes, std::string_view name = "caches.gpx") const {
    std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Parses a host file through the reader in blocks of blockBytes.
  bool ImportFile(const std::filesystem::path& host, std::size_t blockBytes = GpxReader::kBlockBytes) {
    DeviceFile source = DeviceFile::Open(host, FileOpen::Read);
    if (!source) return false;
    reader = std::make_unique<GpxReader>(*document, [this](std::uint64_t index) { progress.push_back(index); });
    return reader->ReadAll(source, blockBytes);
  }

  bool Import(std::string_view xml, std::size_t blockBytes = GpxReader::kBlockBytes) {
    WriteSource(xml);
    return ImportFile(Host("caches.gpx"), blockBytes);
  }

  // Ends the import (the document closes the file) and reads the tour back.
  std::vector<StoredWaypoint> Stored() {
    Close();
    WaypointCollector walker(tour.get());
    if (!walker.Walk()) return {};
    unannotated = walker.unannotated;
    std::vector<StoredWaypoint> out = walker.waypoints;
    for (StoredWaypoint& w : out) ReadPointTexts(tour.get(), w.offset, &w.name, &w.description);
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
    reader.reset();
    tour.reset(document->ReleaseTour());
    document.reset();
  }

  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
  std::unique_ptr<TourDocument> document;
  std::unique_ptr<GpxReader> reader;
  std::unique_ptr<Tour> tour;
  std::vector<std::uint64_t> progress;
  std::uint32_t unannotated = 0;
};

// A GPX document around the given body.
inline std::string Gpx(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.0\" creator=\"test\" xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">\n" +
         std::string(body) + "</gpx>\n";
}

}  // namespace qf::testing
