// Arbitrary bytes as a zipped pocket query, imported through the import
// driver exactly as the navigator imports a .zip (a fresh driver per input,
// cache details kept): the archive read in place by libzip, its waypoints
// members held back and its caches members streamed through the GPX reader.
// Afterwards the list is walked: every stored entry must be a stand-alone
// annotated waypoint within the GPX reader's limits, as many as the import
// counted. An archive the import refuses ("Error in ZIP file") stores
// nothing: no list and no details file are left behind; so does a file
// whose error comes before its first cache.
//
// Mutated archive bytes mostly end at a CRC check, so an input that does
// not begin with the zip signature "PK" is made into a sound archive here
// instead: the bytes before its first NUL become the caches member, those
// after it the "-wpts.gpx" member (stored, so that libzip's CRCs match),
// and the GPX texts, the matching of codes and the order are fuzzed.

#include <unistd.h>

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <zip.h>

#include "fuzz/FuzzScratch.h"
#include "fuzz/GpxWaypointWalker.h"
#include "io/GpxImport.h"
#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/NamedEvent.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace {

using namespace qf;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Answers every box silently and keeps the error texts of one input.
class RecordedBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(const MessageBoxRequest& request) override {
    std::lock_guard<std::mutex> g(mutex);
    if (request.icon == MessageIcon::Error) errors.push_back(request.text);
    return DefaultAnswer(request);
  }
  std::mutex mutex;
  std::vector<WString> errors;
};

class Recorder final : public ImportListener {
 public:
  void TourImported(const ImportedTour& imported) override {
    std::lock_guard<std::mutex> g(mutex);
    tours.push_back(imported);
  }
  std::mutex mutex;
  std::vector<ImportedTour> tours;
};

// The pocket query of a non-archive input (see above), written with libzip.
void WritePocketQuery(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t cachesBytes = nul == nullptr ? size : static_cast<std::size_t>(nul - data);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  Check(archive != nullptr);
  const auto add = [&](const char* name, const std::uint8_t* bytes, std::size_t count) {
    zip_source_t* source = zip_source_buffer(archive, bytes, count, 0);
    Check(source != nullptr);
    const zip_int64_t index = zip_file_add(archive, name, source, 0);
    Check(index >= 0);
    Check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0);
  };
  if (nul != nullptr) add("1234567-wpts.gpx", nul + 1, size - cachesBytes - 1);
  add("1234567.gpx", data, cachesBytes);
  Check(zip_close(archive) == 0);
}

struct Device {
  std::filesystem::path root;
  RecordedBoxes boxes;
  std::string eventName = "QuillferZipFuzz-" + std::to_string(getpid());
};

Device& TheDevice() {
  static Device& device = []() -> Device& {
    static Device d;
    d.root = fuzz::ScratchRoot("fuzz_zip_import.");
    PlatformServices services;
    services.files = new DeviceFileSystem(d.root, kDefaultProgramFolder, d.root / "program");
    services.messageBoxes = &d.boxes;
    InstallServices(services);
    static const bool unlinked =
        std::atexit([] { sem_unlink(NamedEvent::SystemNameFor(TheDevice().eventName).c_str()); }) == 0;
    (void)unlinked;
    return d;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Device& device = TheDevice();
  const std::filesystem::path list = device.root / "in.TUR";
  const std::filesystem::path details = device.root / "in.cachedetails";
  std::error_code ignored;
  std::filesystem::remove(list, ignored);
  std::filesystem::remove(details, ignored);
  if (size >= 2 && data[0] == 'P' && data[1] == 'K')
    fuzz::WriteScratchFile(device.root / "in.zip", data, size);
  else
    WritePocketQuery(device.root / "in.zip", data, size);
  device.boxes.errors.clear();

  Recorder recorder;
  {
    ImportDriver::Options options;
    options.useSettings = false;
    options.eventName = device.eventName;
    ImportDriver driver(options);
    driver.SetListener(&recorder);
    Check(driver.ImportFile(u"\\in.zip", false).status == ImportStatus::Started);
    driver.WaitForImports();
  }
  Check(recorder.tours.size() == 1);
  const ImportedTour& imported = recorder.tours.front();
  Check(imported.trackPoints == 0 && imported.waypoints >= 0);
  Check(!imported.writeFailed);

  bool archiveRefused = false;
  for (const WString& error : device.boxes.errors)
    archiveRefused = archiveRefused || error.rfind(u"Error in ZIP file ", 0) == 0;
  Check(imported.errorReported == !device.boxes.errors.empty());
  // A refused archive, or a file whose error came before anything was
  // stored, leaves nothing behind; a complete import of an archive without
  // caches is an empty list, like an empty GPX file's.
  if (archiveRefused || (imported.waypoints == 0 && imported.errorReported)) {
    Check(imported.waypoints == 0);
    Check(!std::filesystem::exists(list));
    Check(!std::filesystem::exists(details));
    return 0;
  }

  Tour tour(u"read", u"\\in.TUR");
  fuzz::GpxWaypointWalker walker(&tour);
  Check(walker.Walk());
  Check(!walker.truncated);
  Check(walker.waypoints == static_cast<std::uint32_t>(imported.waypoints));
  return 0;
}
