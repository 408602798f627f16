#pragma once
// What ties the subsystems together in the running program: the tour list's
// hooks (the Manager's selection, the settings' search folders), the
// recording store over the settings, the active cache list's fix source and
// the import driver's folder state, the settings' sources for "SelTour",
// "TPath" and "PPath", the legacy-entry deleter, and the import driver's
// listener. A finished import is announced on its worker thread; the tour
// is taken up on the user-interface thread when the posted WM_TOUR_IMPORTED
// arrives (OnToursImported).
//
// Also the demonstration run: the shipped cache list is copied into the
// import folder and imported through the real driver, and once it is in it
// becomes the destination with the destination guide on.
//
// Created and used on the user-interface thread, except TourImported.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "io/ImportDriver.h"
#include "platform/Text.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"

namespace qf {

class ManagerViews;
class MessagePoster;
class OptionWords;
class Settings;
class TourMapList;

// Posted to the main window when an import has handed over its tour.
inline constexpr std::uint32_t WM_TOUR_IMPORTED = 0x530;

// The shipped demonstration cache list, below the program folder.
inline constexpr char16_t kDemoCacheList[] = u"samples\\demo-caches.gpx";

class ProgramWiring final : public ImportListener {
 public:
  struct Parts {
    Settings* settings = nullptr;     // required
    TourMapList* tours = nullptr;     // required; the installed list
    ImportDriver* imports = nullptr;  // required
    OptionWords* words = nullptr;     // the frame's words (the guide bit); null: the settings' words
    ManagerViews* views = nullptr;    // installed for the Manager; null: none
    MessagePoster* poster = nullptr;  // announces finished imports; null: Services().poster
  };

  // Installs everything listed above.
  explicit ProgramWiring(Parts parts);
  // Uninstalls. Imports still running must have been finished first
  // (FinishImports): their listener goes with this object.
  ~ProgramWiring() override;
  ProgramWiring(const ProgramWiring&) = delete;
  ProgramWiring& operator=(const ProgramWiring&) = delete;

  // The one installed in the process (null when none).
  static ProgramWiring* Current();

  // Start-up, after the first scan: the tour stored as selected ("SelTour",
  // found by name among the tours and cache lists) is selected again, and
  // the stored destination point ("DestLon", "DestLat") restored.
  void RestoreSelections();

  // --- imports ---
  // Worker thread: keeps the tour's path and posts WM_TOUR_IMPORTED.
  void TourImported(const ImportedTour& imported) override;
  // User-interface thread: takes up the tours of finished imports. A tour
  // that has left the list meanwhile (a rescan) is skipped.
  void OnToursImported();
  // Called for every tour taken up (after the list and the frame have it).
  std::function<void(Tour& tour)> onTourTakenUp;

  // The copy-data hand-over of a second start (a device path).
  void HandOverPath(WStringView path);

  // "New Cache list" starting in the import driver's folder and filter,
  // which the dialog then updates.
  void NewCacheList();

  // Exit: waits until every import has ended. The workers need the
  // user-interface thread for their progress windows and message boxes,
  // so pump() (which runs that thread's pending work) is called while
  // waiting; it is never blocked on a worker.
  void FinishImports(const std::function<void()>& pump);

  // --- the demonstration ---
  // Copies the cache list (a device path; empty: kDemoCacheList below the
  // program folder) into the import driver's folder (never the program
  // folder: then "\My Documents\GeoCaches") and starts its import.
  // False when it cannot be copied or imported.
  bool StartDemo(WStringView source = {});
  // The tour the demonstration imports (empty before StartDemo).
  const WString& DemoTourPath() const { return demoTourPath_; }
  // Once the demo tour is in: the destination tour, the guide on, the
  // proximity alarm's sound on; then this runs (the program shows the
  // geocaching view).
  std::function<void(Tour& tour)> onDemoReady;

 private:
  void TakeUp(const WString& tourPath);

  Parts parts_;
  ManagerListHooks listHooks_;
  SettingsRecordingStore recordingStore_;
  CurrentFixSource fixSource_;
  TourFolderState folderState_;

  std::mutex mutex_;
  std::vector<WString> finished_;  // tour paths of finished imports

  WString demoTourPath_;
};

}  // namespace qf
