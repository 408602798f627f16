#pragma once
// What the shell calls in other subsystems, as replaceable functions. The
// program fills them at start-up (WireAppHooks); an empty function makes
// its command do nothing, which is also what tests of the shell alone use.

#include <functional>

#include "platform/Text.h"

namespace qf {

struct AppHooks {
  // --- start-up and exit ---
  std::function<void()> scanSymbols;          // the POI store's symbol scan
  std::function<void()> resumeCacheList;      // reopen the cache list named by "CurTour"
  std::function<void()> saveCacheListAtExit;  // store it as "CurTour" and close it
  std::function<void()> loadLanguage;         // activate the configured language

  // --- the active cache list ---
  std::function<bool()> cacheListOpen;
  std::function<WString()> cacheListName;
  std::function<bool()> cacheListRecording;
  std::function<void()> newCacheList;
  std::function<void()> closeCacheList;            // asks first, then closes
  std::function<void(WStringView symbol)> addPoi;  // empty symbol: none
  std::function<void()> addTimeStamp;              // key "0" while recording

  // --- commands of other subsystems ---
  std::function<void(WStringView path)> importPath;  // open-file command
  std::function<void(WStringView path)> handOver;    // the copy-data hand-over (a device path)
  std::function<void()> toursImported;               // WM_TOUR_IMPORTED: finished imports
  std::function<void()> importCommand;               // 40128
  std::function<void()> exportSelectedTour;          // 40136
  std::function<void()> convertTourFile;             // 40138
  std::function<void()> newPoi;                      // 40143
  std::function<void()> rescan;                      // 40145 and storage cards
  std::function<void()> toggleManager;               // 40018 and button action 13
  std::function<void()> openSettings;                // 40054
  std::function<void()> openGpsSettings;             // 40204
  std::function<void()> enterPosition;               // 229
  std::function<void()> logVisit;                    // 41413: a visit into the field notes
  std::function<void()> clearDestinationText;        // guide switched off
  std::function<void(int stage)> alarmTimer;         // timers 200 ... 202
  std::function<void()> afterPositionUpdate;         // after each WM_GPS_FIX
};

AppHooks& Hooks();

// Fills Hooks() with the subsystems linked into the program.
void WireAppHooks();

}  // namespace qf
