// Arbitrary bytes as a text file through the real TXT importer (driver,
// worker thread, document, POIs) into a scratch tour; the tour must walk
// cleanly and hold exactly the points and waypoints the import counted.

#include <unistd.h>

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "io/ImportDriver.h"
#include "io/NamedEvent.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace {

using namespace qf;

void Check(bool ok) {
  if (!ok) std::abort();
}

class QuietBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(const MessageBoxRequest& request) override { return DefaultAnswer(request); }
};

class LastImport final : public ImportListener {
 public:
  void TourImported(const ImportedTour& imported) override {
    std::lock_guard<std::mutex> g(mutex);
    last = imported;
    ++count;
  }
  std::mutex mutex;
  ImportedTour last;
  int count = 0;
};

class CountingWalker final : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t records = 0;
  std::uint32_t named = 0;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    ++records;
    WString name;
    if (ReadText(record.nameOffset, name)) ++named;
    return TourWalker::OnRecord(record);
  }
};

std::filesystem::path g_root;

struct Scratch {
  Scratch()
      : root(MakeRoot()),
        fs(root / "device", kDefaultProgramFolder, root / "program"),
        scope(Make(fs, boxes)) {
    std::filesystem::create_directories(root / "device");
    InstallTourMapList(&list);
    ImportDriver::Options options;
    options.useSettings = false;
    options.eventName = "QuillferFuzzTxt-" + std::to_string(getpid());
    driver = std::make_unique<ImportDriver>(options);
    driver->SetListener(&listener);
    g_root = root;
    std::atexit([] {
      // The event and the scratch folder go with the process.
      sem_unlink(NamedEvent::SystemNameFor("QuillferFuzzTxt-" + std::to_string(getpid())).c_str());
      std::error_code ignored;
      std::filesystem::remove_all(g_root, ignored);
    });
  }
  static std::filesystem::path MakeRoot() {
    std::string pattern = (fuzz::ScratchParent() / "quillfer-fuzz-txt-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }
  static PlatformServices Make(DeviceFileSystem& files, QuietBoxes& quiet) {
    PlatformServices s;
    s.files = &files;
    s.messageBoxes = &quiet;
    return s;
  }

  std::filesystem::path root;
  QuietBoxes boxes;
  DeviceFileSystem fs;
  ScopedServices scope;
  TourMapList list;
  LastImport listener;
  std::unique_ptr<ImportDriver> driver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch* scratch = new Scratch();  // kept: the driver's tours stay listed
  {
    std::ofstream out(scratch->root / "device" / "in.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const int before = scratch->listener.count;
  const ImportResult result = scratch->driver->ImportFile(u"\\in.txt", false);
  Check(result.status == ImportStatus::Started);
  scratch->driver->WaitForImports();
  Check(scratch->listener.count == before + 1);
  const ImportedTour& imported = scratch->listener.last;
  Check(imported.tour != nullptr && imported.waypoints <= imported.trackPoints);

  Tour tour(u"in", u"\\in.TUR");
  CountingWalker walker(&tour);
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.pointCount == static_cast<std::uint32_t>(imported.trackPoints));
  Check(walker.records == static_cast<std::uint32_t>(imported.waypoints));
  Check(walker.named <= walker.records);
  return 0;
}
