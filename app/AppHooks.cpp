/*
 * Fills the table of functions through which the shell reaches the cache list, the import driver,
 * the map list, the alarm and the settings. One table exists for the process, and WireAppHooks
 * assigns lambdas that capture nothing and look their target up at each call. A target that
 * appears or goes away later is therefore picked up without wiring again. Where a ProgramWiring is
 * current, some commands go to it first and otherwise fall back to the subsystem.
 */
#include "app/AppHooks.h"

#include "app/ProgramWiring.h"

#include <optional>
#include <string>

#include "io/ImportDriver.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "pois/PoiStore.h"
#include "pois/ProximityAlarm.h"
#include "settings/Settings.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

// The table is built at the first call with its functions empty. Calling an empty std::function
// throws, so a caller tests a hook before using it.
AppHooks& Hooks() {
  static AppHooks hooks;
  return hooks;
}

// The Manager window, the settings sheets, the POI dialogs and the export
// dialog keep their empty hooks until their windows exist.
void WireAppHooks() {
  AppHooks& h = Hooks();
  h.scanSymbols = [] { PoiStore::Instance().ScanSymbols(); };
  h.resumeCacheList = [] { ResumeAtStart(); };
  h.saveCacheListAtExit = [] { SaveAtExit(); };
  h.loadLanguage = [] { Manager::Instance().SetLanguage(Settings::Instance().language); };

  h.cacheListOpen = [] { return ActiveCacheList() != nullptr; };
  h.cacheListName = [] {
    Tour* tour = ActiveCacheListTour();
    return tour != nullptr ? tour->name : WString();
  };
  // The same test as cacheListOpen: an active cache list counts as recording.
  h.cacheListRecording = [] { return ActiveCacheList() != nullptr; };
  h.newCacheList = [] {
    if (ProgramWiring* wiring = ProgramWiring::Current())
      wiring->NewCacheList();
    else
      NewCacheList(nullptr);
  };
  h.closeCacheList = [] { CloseCacheList(nullptr); };
  h.addPoi = [](WStringView symbol) {
    if (symbol.empty()) {
      AddPoi(nullptr, std::nullopt, nullptr);
    } else {
      // The view handed to AddPoi points into this string, which lives only until the lambda
      // returns.
      const std::string name = ToUtf8(symbol);
      AddPoi(nullptr, std::string_view(name), nullptr);
    }
  };
  h.addTimeStamp = [] { MarkTimeStamp(); };

  h.importPath = [](WStringView path) { ImportDriver::Instance().ImportChosen(path); };
  h.handOver = [](WStringView path) {
    if (ProgramWiring* wiring = ProgramWiring::Current())
      wiring->HandOverPath(path);
    else
      ImportDriver::Instance().ImportFile(path, false);
  };
  h.toursImported = [] {
    // No fallback here: without a current wiring the notice is dropped.
    if (ProgramWiring* wiring = ProgramWiring::Current()) wiring->OnToursImported();
  };
  h.importCommand = [] { ImportDriver::Instance().ImportCommand(); };
  h.convertTourFile = [] { ImportDriver::Instance().ConvertCommand(); };
  h.rescan = [] {
    if (TourMapList* list = InstalledTourMapList()) list->Rescan(nullptr);
  };
  h.clearDestinationText = [] {
    Manager& manager = Manager::Instance();
    manager.destinationText[0].clear();
    manager.destinationText[1].clear();
  };
  h.alarmTimer = [](int stage) { ProximityAlarm::Instance().AlarmTimer(stage); };
}

}  // namespace qf
