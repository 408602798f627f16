#pragma once
// A scratch device with the fake platform, an installed tour list and an
// import driver of its own (with an event name no other test process
// shares), plus the read-back of a tour an import wrote.

#include <unistd.h>

#include <semaphore.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ReaderTestSupport.h"
#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/NamedEvent.h"
#include "pois/PoiStore.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace qf::testing {

// Records what the driver hands on.
class RecordingImportListener : public ImportListener {
 public:
  void TourImported(const ImportedTour& imported) override {
    std::lock_guard<std::mutex> g(mutex_);
    tours_.push_back(imported);
  }
  std::vector<ImportedTour> tours() const {
    std::lock_guard<std::mutex> g(mutex_);
    return tours_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ImportedTour> tours_;
};

class ImportEnv {
 public:
  ImportEnv() : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "device");
    std::filesystem::create_directories(dir / "program");
    platform.Install(&fs);
    InstallTourMapList(&list);
    driver = std::make_unique<ImportDriver>(Options());
    driver->SetListener(&listener);
  }
  ~ImportEnv() {
    driver.reset();
    InstallTourMapList(nullptr);
    sem_unlink(NamedEvent::SystemNameFor(eventName).c_str());
  }

  ImportDriver::Options Options() const {
    ImportDriver::Options options;
    options.useSettings = false;
    options.eventName = eventName;
    return options;
  }

  std::filesystem::path Host(std::string_view deviceRelative) const {
    return dir / "device" / std::string(deviceRelative);
  }
  // Writes a file below the device root ("a.txt", "Caches/b.txt"); returns
  // its device path.
  WString Write(std::string_view deviceRelative, std::string_view bytes) const {
    const std::filesystem::path host = Host(deviceRelative);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string device = "\\" + std::string(deviceRelative);
    for (char& c : device) c = c == '/' ? '\\' : c;
    return FromUtf8(device);
  }

  // Every point of a tour file with its symbol and texts.
  std::vector<ReadBackPoint> Walk(WStringView tourPath) {
    Tour tour(u"read", tourPath);
    ReadBackWalker walker(&tour);
    walker.Walk();
    return walker.points;
  }

  // The summaries the imports showed, in order.
  std::vector<WString> Summaries() const {
    std::vector<WString> texts;
    for (const MessageBoxRequest& box : platform.messageBoxes.shown()) {
      if (box.caption == u"Tour Import" && box.icon == MessageIcon::None) texts.push_back(box.text);
    }
    return texts;
  }

  std::vector<MessageBoxRequest> ErrorBoxes() const {
    std::vector<MessageBoxRequest> boxes;
    for (const MessageBoxRequest& box : platform.messageBoxes.shown())
      if (box.icon == MessageIcon::Error) boxes.push_back(box);
    return boxes;
  }

  const std::string eventName = "QuillferImportTest-" + std::to_string(getpid());
  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
  TourMapList list;
  RecordingImportListener listener;
  std::unique_ptr<ImportDriver> driver;
};

}  // namespace qf::testing
