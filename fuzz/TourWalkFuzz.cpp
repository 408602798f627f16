// Arbitrary bytes as a tour file: written to a scratch file, walked through
// every handler (reading the texts each record and block points at), then
// the header, the description and the point texts are read.
//
// An input that starts with "W" and one control byte c is placed behind the
// window's end instead: its first 8 bytes start the file, then a filler
// text block, then the rest of the input from offset 40960 - 4 * (c % 32),
// so that entries straddle the window boundary without 40 KiB inputs.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace {

using namespace qf;

void Check(bool ok) {
  if (!ok) std::abort();
}

class FuzzWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t seen = 0;
  std::vector<std::uint32_t> annotated;  // offsets to read point texts from afterwards

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    ++seen;
    Check(pointCount == seen);
    Check(recordOffset < FileSize() || FileSize() == 0);
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Check(record.wordCount == RecordLength(record.typeWord, version));
    WString text;
    ReadText(record.nameOffset, text);
    ReadText(record.descriptionOffset, text);
    Check(text.size() <= kMaxTextBytes / 2);
    (void)record.SymbolName();
    if (annotated.size() < 8) annotated.push_back(recordOffset);
    return TourWalker::OnRecord(record);
  }
  std::uint32_t OnName(const TextBlockView& block) override {
    Check(block.text.size() <= block.length);
    WString text;
    ReadBlockText(block, text);
    return TourWalker::OnName(block);
  }
  std::uint32_t OnDescription(const TextBlockView& block) override {
    WString text;
    ReadBlockText(block, text);
    return TourWalker::OnDescription(block);
  }
  std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset) override {
    Check(offset == recordOffset);
    (void)header;
    return TourWalker::OnBlock(header, offset);
  }
  void OnExtraWord(std::uint32_t word) override { (void)word; }
  void OnTimeMark(Seconds1980 time) override { (void)time; }
  void OnStart(Seconds1980 time) override { (void)time; }
  void OnEnd(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) override {
    (void)metres, (void)seconds, (void)endTime;
  }
  void OnFixField(std::uint32_t value) override { (void)value; }
  void OnVersion(std::uint32_t v) override { TourWalker::OnVersion(v); }
};

struct Scratch {
  std::filesystem::path root;
  DeviceFileSystem* fs = nullptr;

  Scratch() {
    char pattern[] = "/tmp/fuzz_tour_walk.XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    root = pattern;
    fs = new DeviceFileSystem(root, kDefaultProgramFolder, root / "program");
    PlatformServices services;
    services.files = fs;
    InstallServices(services);
  }
};

Scratch& TheScratch() {
  static Scratch* scratch = new Scratch;
  static const bool cleanup = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(TheScratch().root, ignored);
                              }) == 0;
  (void)cleanup;
  return *scratch;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  if (!bytes.empty()) Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& scratch = TheScratch();
  std::vector<std::uint8_t> file;
  std::uint32_t stopAt = 0;
  if (size >= 2 && data[0] == 'W') {
    const std::size_t target = TourWalker::kWindowBytes - 4 * (data[1] % 32);
    data += 2;
    size -= 2;
    const std::size_t head = size < 8 ? size : 8;
    file.assign(data, data + head);
    file.resize(8, 0);
    const std::uint32_t length = static_cast<std::uint32_t>(target - 8 - 12);
    for (std::uint32_t w : {Word(kTagName), 0u, length})
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    file.resize(target, 0);
    file.insert(file.end(), data + head, data + size);
  } else {
    file.assign(data, data + size);
    if (size > 0) stopAt = data[size - 1] % 8;  // sometimes stop early
  }
  WriteFile(scratch.root / "f.TUR", file);

  Tour tour(u"f", u"\\f.TUR");
  std::vector<std::uint32_t> annotated;
  {
    FuzzWalker walker(&tour);
    if (walker.Walk(stopAt, false)) {
      Check(stopAt == 0 || walker.pointCount <= stopAt);
      Check(walker.pointCount == walker.seen);
      annotated = walker.annotated;
    }
  }
  Check(!tour.fileHandle.IsOpen());

  ReadHeader(tour, false);
  WString text;
  GetDescription(&tour, text, 4096);
  Check(text.size() < 2048);
  for (std::uint32_t offset : annotated) {
    WString name, description;
    ReadPointTexts(&tour, offset, &name, &description);
  }
  return 0;
}
