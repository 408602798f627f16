#pragma once
// What the GPX, KML and LOC reader tests share: a scratch device with a
// fresh cache-list document to import into, and the read-back of what an
// import stored (every point with its flags, its record's symbol and the
// texts its offsets lead to, read both through the walk and through
// ReadPointTexts, which must agree).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DeviceFile.h"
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

// The scratch device and document; a subclass owns the readers and lets
// them go before the document is closed.
class ReaderScratch {
 public:
  explicit ReaderScratch(WStringView tourPath) : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "device");
    std::filesystem::create_directories(dir / "program");
    platform.Install(&fs);
    PoiStore::ResetForTests();
    document = std::make_unique<TourDocument>(nullptr, tourPath, -1, kTourMapCacheList, false);
  }
  virtual ~ReaderScratch() = default;
  ReaderScratch(const ReaderScratch&) = delete;
  ReaderScratch& operator=(const ReaderScratch&) = delete;

  std::filesystem::path Host(std::string_view name) const { return dir / "device" / std::string(name); }

  std::filesystem::path WriteSource(std::string_view bytes, std::string_view name) const {
    const std::filesystem::path host = Host(name);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return host;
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
    ReleaseReaders();
    tour.reset(document->ReleaseTour());
    document.reset();
  }

  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
  std::unique_ptr<TourDocument> document;
  std::unique_ptr<Tour> tour;
  std::vector<std::uint64_t> progress;

 protected:
  virtual void ReleaseReaders() = 0;

  // Starts a reader (made with the document, the extra arguments and a
  // progress sink) over a host file and reads it in blocks of blockBytes.
  template <typename Reader, typename... Args>
  bool Read(std::unique_ptr<Reader>& reader, const std::filesystem::path& host, std::size_t blockBytes,
            Args&&... args) {
    DeviceFile source = DeviceFile::Open(host, FileOpen::Read);
    if (!source) return false;
    reader = std::make_unique<Reader>(*document, std::forward<Args>(args)...,
                                      [this](std::uint64_t index) { progress.push_back(index); });
    return reader->ReadAll(source, blockBytes);
  }
};

}  // namespace qf::testing
