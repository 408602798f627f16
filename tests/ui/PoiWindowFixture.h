#pragma once
// The main window with what the POI dialogs, the roadbook and the Manager
// work on: a tour list, the POI settings, the program's hooks and dialogs,
// the Manager's views on the frame; and small cache lists written to the
// scratch device. Dialogs run modally: a test drives each one from
// onDialog, which is called once the dialog is on the screen.

#include <semaphore.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "app/AppHooks.h"
#include "app/QtManagerViews.h"
#include "app/QtPoiDialogs.h"
#include "io/CacheStatus.h"
#include "io/ImportDriver.h"
#include "platform/NamedEvent.h"
#include "pois/Manager.h"
#include "pois/ManagerViews.h"
#include "pois/PoiEditing.h"
#include "pois/PoiSettings.h"
#include "pois/PoiStore.h"
#include "pois/PositionEntry.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf::testing {

inline constexpr char16_t kPoiDataFolder[] = u"\\My Documents\\Quillfer";
inline constexpr char16_t kFieldNotesFile[] = u"\\My Documents\\Quillfer\\geocache_visits.txt";

struct CacheSpec {
  std::int32_t lon = 0, lat = 0;
  WString name = {};
  WString description = {};
  std::int32_t altitude = 0;  // cm
};

class PoiWindowFixture : public MainWindowFixture {
 protected:
  PoiWindowFixture() {
    files.EnsureDeviceRoot();
    // Two of the shipped symbols.
    std::filesystem::create_directories(dir / "program" / "POI");
    for (const char* symbol : {"Hotel.bmp", "Summit.bmp"})
      std::filesystem::copy_file(std::filesystem::path(QUILLFER_SOURCE_DATA_DIR) / "POI" / symbol,
                                 dir / "program" / "POI" / symbol);
    PoiSettings settings;
    settings.words = &words;
    settings.dataFolder = kPoiDataFolder;
    settings.programFolder = WString(kDefaultProgramFolder) + u"\\";
    SetPoiSettings(settings);
    PoiStore::ResetForTests();
    PoiStore::Instance().ScanSymbols();
    Manager::Instance().Reset();
    ForgetEnteredPoint();
    InstallTourMapList(&tours);
    WireAppHooks();
    CurrentFix() = GpsFix{};
    // The list columns the settings store writes: km, delta km, H, Name, S.
    const std::uint32_t columns[] = {0x02D1, 0x02D2, 0x01E3, 0x08C4, 0x01E5};
    for (std::size_t i = 0; i < 5; ++i) words.SetColumn(i, columns[i]);
  }
  ~PoiWindowFixture() override {
    if (usesFieldNotes_) SetFieldNotesLocation({});
    if (imported_) sem_unlink(NamedEvent::SystemNameFor(importEvent_).c_str());
    SetPoiDialogs(nullptr);
    SetManagerViews(nullptr);
    window.reset();
    Manager::Instance().Reset();
    InstallTourMapList(nullptr);
    PoiStore::ResetForTests();
    SetPoiSettings({});
    CurrentFix() = GpsFix{};
  }

  void BeforeShow() override {
    dialogs = std::make_unique<QtPoiDialogs>(window.get(), frame->scale);
    dialogs->onOpen = [this](QDialog& d) { Drive(d); };
    SetPoiDialogs(dialogs.get());
    views = std::make_unique<FrameManagerViews>(*frame);
    SetManagerViews(views.get());
    Hooks().newPoi = [this] { NewPoi(window.get()); };
    Hooks().enterPosition = [this] { dialogs->EnterPosition(); };
  }

  // Runs the next dialog's driver once it is shown; a dialog without one
  // is cancelled (so that a test never hangs on it).
  void Drive(QDialog& d) {
    QDialog* dialog = &d;
    QTimer::singleShot(0, dialog, [this, dialog] {
      if (drivers.empty()) {
        ADD_FAILURE() << "no driver for dialog " << dialog->objectName().toStdString();
        dialog->reject();
        return;
      }
      auto driver = std::move(drivers.front());
      drivers.erase(drivers.begin());
      driver(*dialog);
    });
  }

  // A key typed into the main window (after a dialog it is active again).
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window->activateWindow();
    QCoreApplication::processEvents();
    QTest::keyClick(window.get(), key, modifiers);
  }

  // Visits go to kFieldNotesFile, and the program's "Geocache Found" symbol
  // is there to show a find.
  void UseFieldNotes() {
    usesFieldNotes_ = true;
    SetFieldNotesLocation(kFieldNotesFile);
    CreateFolders(kPoiDataFolder);
    std::filesystem::copy_file(DefaultProgramDataFolder() / "POI" / "Geocache Found.bmp",
                               dir / "program" / "POI" / "Geocache Found.bmp");
    PoiStore::ResetForTests();
    PoiStore::Instance().ScanSymbols();
  }

  // The GPX text imported by the import driver (with the caches' details)
  // into \My Documents\Caches\hunt.TUR; the list selected.
  Tour* ImportHunt(const std::string& gpx) {
    imported_ = true;
    CreateFolders(u"\\My Documents\\Caches");
    std::ofstream(dir / "device" / "My Documents" / "Caches" / "hunt.gpx") << gpx;
    ImportDriver::Options importOptions;
    importOptions.useSettings = false;
    importOptions.eventName = importEvent_;
    ImportDriver driver(importOptions);
    EXPECT_EQ(driver.ImportFile(u"\\My Documents\\Caches\\hunt.gpx", false).status, ImportStatus::Started);
    driver.WaitForImports();
    Tour* tour = static_cast<Tour*>(tours.FindByPath(kTourMapCacheList, u"\\My Documents\\Caches\\hunt.TUR"));
    EXPECT_NE(tour, nullptr);
    Manager::Instance().SelectTour(tour);
    return tour;
  }

  // A cache list of stand-alone geocaches at the device path.
  Tour* WriteCacheList(WStringView path, const std::vector<CacheSpec>& caches) {
    CreateFolders(path.substr(0, path.rfind(u'\\')));
    auto doc = std::make_unique<TourDocument>(nullptr, path, -1, kTourMapCacheList, false);
    for (const CacheSpec& c : caches) {
      EXPECT_GE(doc->Open(), 0);
      EXPECT_TRUE(doc->AppendPoint(c.lon, c.lat, c.altitude, 0, true, kPointStandAlone, nullptr, true));
      const std::uint32_t at = static_cast<std::uint32_t>(doc->tour->fileHandle.Size().value_or(0)) - 36;
      EXPECT_TRUE(doc->AppendRecord("GeoCache", 0, 0, 0));
      const WString* d = c.description.empty() ? nullptr : &c.description;
      EXPECT_TRUE(WritePointTexts(*doc->tour, at, &c.name, d));
      doc->Close();
    }
    Tour* tour = doc->tour;
    if (doc->OwnsTour()) tours.Add(doc->ReleaseTour(), false);
    doc.reset();
    return tour;
  }

  // A point record as the file holds it.
  TourPoint PointAt(Tour& tour, std::uint32_t offset) {
    std::lock_guard g(tour.lock);
    DeviceFile file = OpenTourFile(tour.path, FileOpen::Read);
    std::uint8_t bytes[kTourPointBytes] = {};
    EXPECT_TRUE(file.ReadExactlyAt(offset, bytes, sizeof bytes));
    return TourPoint::DecodeVersion(bytes, tour.version);
  }

  TourMapList tours;
  std::unique_ptr<QtPoiDialogs> dialogs;
  std::unique_ptr<FrameManagerViews> views;
  std::vector<std::function<void(QDialog&)>> drivers;

 private:
  bool usesFieldNotes_ = false;
  bool imported_ = false;
  const std::string importEvent_ = "QuillferPoiWindowTest-" + std::to_string(getpid());
};

// The widget of a type and object name inside a dialog.
template <typename T>
T* Find(QWidget& in, const char* name) {
  T* w = in.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << "no widget " << name;
  return w;
}

}  // namespace qf::testing
