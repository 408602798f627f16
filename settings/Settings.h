#pragma once
// The settings store: the GPS port, the search folders, clock
// synchronisation and a few paths, loaded from the program's registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\Morvane\Quillfer together with the frame's
// option words, with the defaults for everything missing, and the save
// operations the dialogs and the main window call. Significant saves also
// write the scrambled backup of the whole key ("\Quillfer"), from which a
// registry that lost the key (a hard reset) is restored at the next start.
//
// Every operation opens the key itself; a write that cannot be made is
// ignored. Several values of one save reach the registry file in one write.
//
// The main thread loads and saves. The GPS reader thread reads the option
// words and the clock offset (through the GPS layer's SettingsNmeaSource,
// which the program installs), and the reconnection thread reads portName
// and baudRate, which change only while no reconnection runs.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "geo/GeoPoint.h"
#include "platform/DeferredDestroy.h"
#include "platform/Text.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"

namespace qf {

class DeviceFileSystem;
class Registry;

// "cfg3" holding this value asks for the set-up (RegisterFileType). The
// installer writes it; it can never be a saved cfg1 (which always has bit
// 16 set, while this value has it clear), so the copy of cfg1 that every
// SaveAll writes to "cfg3" ends the request.
inline constexpr std::uint32_t kSetupRequestValue = 0x5E70F00D;

inline constexpr std::size_t kMaxFolders = 9;
inline constexpr std::size_t kMaxFolderChars = 127;
// A port name may be a whole device path ("/dev/serial/by-id/...").
inline constexpr std::size_t kPortNameChars = kMaxPath;  // with the NUL
inline constexpr std::size_t kLanguageChars = 23;        // with the NUL

// Defaults.
inline constexpr char16_t kDefaultPortName[] = u"COM5:";
inline constexpr std::int32_t kDefaultBaudRate = 4800;
inline constexpr char16_t kDefaultLanguage[] = u"DEU";
inline constexpr char16_t kDefaultFolders[] = u"\\My Documents\\Tessory;\\SD-Card";
inline constexpr char16_t kDefaultSelectedTour[] = u"Tour Innenstadt";
inline constexpr char16_t kBackupPath[] = u"\\Quillfer";

// The device whose OEM text begins with this gets fixed folders.
inline constexpr char16_t kBriskoOemPrefix[] = u"N_HH_BRISKO";
inline constexpr char16_t kBriskoFolders[] = u"\\Brisko SD Card\\Quillfer;\\Brisko\\Quillfer";

// Keys the program writes besides its own.
inline constexpr char16_t kTodayItemKey[] = u"\\Software\\Microsoft\\Today\\Items\\\"Quillfer\"";
inline constexpr char16_t kTodayItemDll[] = u"\\Windows\\ZubToday.dll";
inline constexpr char16_t kTourFileTypeKey[] = u".tur";
// Subkeys of the program's key holding the legacy per-tour and per-map
// entries.
inline constexpr char16_t kLegacyTourKey[] = u"Tour";
inline constexpr char16_t kLegacyMapKey[] = u"Map";

// The keypad input method's registration, imported at every start with
// both %ls replaced by the program folder (ending in a backslash).
extern const char kKeypadRegistrationText[];

// What the loader needs from the platform.
struct SettingsEnvironment {
  // The platform's OEM information text.
  WString oemInfo;
  // The program folder as a device path ending in a backslash; empty: the
  // file system's program folder.
  WString programFolder;
  // Load without changing anything: no backup restore, no set-up, no
  // keypad registration, no file deletion. For tools that only look.
  bool readOnly = false;
};

// The counters of the recording in progress, as stored.
struct RecordingCounters {
  std::uint32_t points = 0;    // "TourPoint"
  std::uint32_t duration = 0;  // "Duration": the recording's start time (Seconds1980)
  std::uint32_t distance = 0;  // "Distance": metres travelled
};

struct RecordingInfo {
  WString file;  // "CurTour" without its extension, "" when none
  RecordingCounters counters;
};

// One legacy tour entry (a subkey of "Tour").
struct LegacyTour {
  WString name;                          // the subkey's name
  WString filename;                      // "Filename"
  WString date;                          // "Date"
  std::optional<std::uint32_t> visible;  // "Visible"
  std::optional<std::uint32_t> colour;   // "Colour"
};

// One column of the roadbook list, for SaveColumns.
struct ListColumn {
  std::uint32_t field = 0;  // 0 ... 15
  std::uint32_t width = 0;  // pixels, 0 ... 4095
};

// The list-column words for these columns, in their order: column i into
// cfg10 + i (field bits 0-3, width bits 4-15, the upper bits kept); the
// field of the words beyond them becomes 0. Nothing is written.
void SetListColumns(OptionWords& words, std::span<const ListColumn> columns);

// Where SaveAll takes the values other objects own. An empty function
// leaves the stored value as it is.
struct SettingsSources {
  std::function<WString()> selectedTour;  // "SelTour": the Manager's selected tour
  std::function<WString()> tourPath;      // "TPath": the import driver's tour folder
  std::function<WString()> pointPath;     // "PPath": the import driver's point folder
  // "DestLon", "DestLat": the Manager's destination point, so that the
  // destination survives a restart.
  std::function<GeoPoint()> destination;
};

class Settings final {
 public:
  // Loads the settings from registry into words.
  Settings(Registry& registry, DeviceFileSystem& files, OptionWords& words, SettingsEnvironment environment = {});
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The process-wide settings, loaded at the first call from the installed
  // registry and file system (Reg(), Files()) with what Configure gave.
  static Settings& Instance();
  // Before the first Instance(): the platform inputs and the frame's option
  // words (null: a process-wide set of words, AppOptionWords()).
  static void Configure(SettingsEnvironment environment, OptionWords* words = nullptr);

  // --- fields ---
  WString dataFolder;     // the first search folder
  WString poiBaseFolder;  // the first search folder (POI files go to its "POIs\")
  WString rootText = u"\\";
  WString deviceFolders = u"\\";  // "\" or the device's fixed folder list
  WString backupPath = kBackupPath;
  WString portName = kDefaultPortName;  // at most 15 characters
  std::int32_t baudRate = kDefaultBaudRate;
  std::int32_t setupTime = -1;  // "cfg2", Seconds1980 of the set-up; -1 when absent
  std::array<WString, kMaxFolders> folders;
  int folderCount = 0;
  WString language;  // "LAN": "", "DEU" or "SWE"
  // The settings sheet is destroyed by the main loop, not from its handlers.
  DeferredDestroy sheetDestroy;
  // The "View" sheet (settings/ViewSheet.h): the page it opens at next (0
  // Presentation, 1 Info Bar), whether it is up (a second one is refused),
  // its pages shown so far, and whether it has saved.
  std::int32_t lastPage = 0;
  bool sheetOpen = false;
  std::int32_t pagesOpen = 0;
  bool optionsChanged = false;

  // "GPSSyncTime": hours added to GPS time for the local clock; 255 = off.
  float GpsSyncHours() const { return gpsSyncHours_.load(std::memory_order_relaxed); }
  void SetGpsSyncHours(float hours) { gpsSyncHours_.store(hours, std::memory_order_relaxed); }

  OptionWords& Words() { return words_; }
  const OptionWords& Words() const { return words_; }
  Registry& Store() { return registry_; }
  const Registry& Store() const { return registry_; }
  const WString& ProgramFolder() const { return programFolder_; }
  void SetSources(SettingsSources sources) { sources_ = std::move(sources); }

  // --- saving ---
  // "GPSSyncTime", "cfg1", "cfg8", "cfg7", "cfg6", "cfg5", "cfg4", "cfg3"
  // (= cfg1), "LAN", "SelTour", "TPath", "PPath", "DestLon", "DestLat";
  // then, with backup, the backup file.
  void SaveAll(bool backup);
  // "COM Port" and "Baudrate".
  void SaveGpsPort();
  // "Folders" and the backup.
  void SaveFolders();
  // Columns 0 ... min(6, size) - 1 into cfg10 ... (field bits 0-3, width
  // bits 4-15) and written; the field of the words beyond them becomes 0.
  void SaveColumns(std::span<const ListColumn> columns);
  // "CurTour", the counters (zeros when null) and the backup.
  void SaveRecording(WStringView file, const RecordingCounters* counters);
  // "TourPoint", "Duration", "Distance" (zeros when null).
  void SaveRecordingCounters(const RecordingCounters* counters);
  // The backup file of the whole key.
  bool WriteBackup();

  // --- reading ---
  // "CurTour" without its extension (the last '.' of the file name on),
  // and the counters; empty and zeros when missing.
  RecordingInfo ReadRecording() const;
  // "TPath" and "PPath" into the given texts; a missing value leaves its
  // text unchanged. Either pointer may be null.
  void ReadPaths(WString* tourPath, WString* pointPath) const;
  // "SelTour", "Tour Innenstadt" when missing.
  WString ReadSelectedTour() const;
  // "DestLon" and "DestLat" into *destination; a missing one leaves its
  // coordinate unchanged.
  void ReadDestination(GeoPoint* destination) const;
  // The subkeys of "Tour" with their values, in enumeration order.
  std::vector<LegacyTour> ReadLegacyTours() const;
  // Deletes "Tour\<name>" or "Map\<name>" below the program's key. A path
  // of fewer than two names (which would remove every entry) is refused.
  void DeleteLegacyEntry(WStringView subkey);

  // --- registrations and markers ---
  // The Today item key (name with its quotation marks) and its four values.
  void RegisterTodayItem();
  // The set-up: "cfg2" = now, the ".tur" file type, the backup, cfg1 reset
  // to 0x83EF0018 (kCfg1ResetValue, its lowest three bits kept) with bit 22
  // clear, SaveAll with backup.
  void RegisterFileType();
  bool HasSetupTime() const;  // "cfg2" exists now
  bool HadSetupTimeAtLoad() const { return setupTimeAtLoad_; }
  bool HasInstallMarker() const;  // "Install" exists
  void ClearInstallMarker();
  // "GPSSyncTime" exists and is not 255.
  bool IsClockSyncOn() const;
  // What the load found.
  bool KeyFoundAtLoad() const { return keyFound_; }
  std::optional<BackupRestore> RestoreAtLoad() const { return restore_; }

  // --- folders ---
  // Fills folders and folderCount from a list separated by ',' or ';'
  // (blanks before an entry skipped, entries cut to 127 characters).
  void ParseFolders(WStringView text);
  // The first folder, then ";" and each further one up to the first empty.
  WString JoinFolders() const;

  // --- what other subsystems read ---
  // Makes the formatters follow the words' cfg1 and cfg4 (a change shows
  // in the next text made). Called after loading.
  void PublishParserSettings();

  // The text of "GPSSyncTime" as SaveAll writes it ("%f").
  static WString FormatSyncHours(float hours);

 private:
  void Load();
  void LoadOptionWords();
  void ReadFolders();

  Registry& registry_;
  DeviceFileSystem& files_;
  OptionWords& words_;
  SettingsEnvironment environment_;
  WString programFolder_;
  SettingsSources sources_;
  std::atomic<float> gpsSyncHours_{255.0f};
  bool setupTimeAtLoad_ = false;
  bool keyFound_ = false;
  std::optional<BackupRestore> restore_;
};

// A stored option word, or nothing when the key lacks it.
using StoredOptionWord = std::function<std::optional<std::uint32_t>(OptionWord)>;
// The load's rules for the option words of an existing key: each stored
// word taken with its adjustments, each missing one made from its default
// rule (over the value it has in words).
void ApplyOptionWordRules(OptionWords& words, const StoredOptionWord& stored);

// The process-wide option words used when the frame brings none.
OptionWords& AppOptionWords();

}  // namespace qf
