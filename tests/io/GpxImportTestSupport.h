#pragma once
// A scratch device with a cache-list document to import GPX text into, and
// the read-back of what the import stored (waypoints with their records
// and POI texts, the tour description).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReaderTestSupport.h"
#include "io/GpxImport.h"

namespace qf::testing {

class GpxImportEnv : public ReaderScratch {
 public:
  GpxImportEnv() : ReaderScratch(u"\\caches.TUR") {}

  void WriteSource(std::string_view bytes, std::string_view name = "caches.gpx") const {
    ReaderScratch::WriteSource(bytes, name);
  }

  // Parses a host file through the reader in blocks of blockBytes.
  bool ImportFile(const std::filesystem::path& host, std::size_t blockBytes = GpxReader::kBlockBytes) {
    DeviceFile source = DeviceFile::Open(host, FileOpen::Read);
    if (!source) return false;
    reader = std::make_unique<GpxReader>(*document, [this](std::uint64_t index) { progress.push_back(index); });
    reader->SetReadTracks(readTracks);
    reader->SetReadDetails(readDetails);
    reader->SetListener(listener);
    return reader->ReadAll(source, blockBytes);
  }

  bool Import(std::string_view xml, std::size_t blockBytes = GpxReader::kBlockBytes) {
    return ImportFile(ReaderScratch::WriteSource(xml, "caches.gpx"), blockBytes);
  }

  // What the import stored; counts the points without a record.
  std::vector<ReadBackPoint> Stored() {
    std::vector<ReadBackPoint> out = ReaderScratch::Stored();
    unannotated = 0;
    for (const ReadBackPoint& w : out) unannotated += w.annotated ? 0 : 1;
    return out;
  }

  std::unique_ptr<GpxReader> reader;
  std::uint32_t unannotated = 0;
  bool readTracks = false;  // as the reader starts: tracks and routes dropped
  bool readDetails = false;
  GpxWaypointListener* listener = nullptr;  // not owned

 protected:
  void ReleaseReaders() override { reader.reset(); }
};

// A GPX document around the given body.
inline std::string Gpx(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.0\" creator=\"test\" xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">\n" +
         std::string(body) + "</gpx>\n";
}

}  // namespace qf::testing
