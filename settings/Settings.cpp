#include "settings/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/DeviceClock.h"
#include "platform/DeviceFileSystem.h"
#include "platform/FolderTree.h"
#include "platform/Registry.h"
#include "platform/Services.h"

namespace qf {

// Load replaces each "%ls" with the program folder before importing the text. No backslash follows
// the placeholder because the constructor guarantees one at the end of the folder. The closing CR
// LF is needed, since the reader ignores a line whose break is not before the last byte.
const char kKeypadRegistrationText[] =
    "[HKEY_CLASSES_ROOT\\CLSID\\{5B0C7E21-93A4-4F6D-8E12-6C4D0A9B7F33}]\r\n"
    "\"\"=\"Yv Keypad\"\r\n"
    "\"KBMode\"=dword:00000005\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5B0C7E21-93A4-4F6D-8E12-6C4D0A9B7F33}\\DefaultIcon]\r\n"
    "@=\"%lsYvIM.dll,0\"\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5B0C7E21-93A4-4F6D-8E12-6C4D0A9B7F33}\\InprocServer32]\r\n"
    "\"\"=\"%lsYvIM.dll\"\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5B0C7E21-93A4-4F6D-8E12-6C4D0A9B7F33}\\IsSIPInputMethod]\r\n"
    "\"\"=\"1\"\r\n";

namespace {

constexpr RegRoot kHklm = RegRoot::LocalMachine;
// This value in hours means that clock sync is off. It survives the trip through the registry
// exactly: it is written as "255.000000" and parses back to the same float, so it can be tested
// with a plain comparison.
constexpr float kSyncOff = 255.0f;

// Low 16 bits of cfg10 ... cfg14 when missing: column fields 1 ... 5 with
// widths 45, 45, 30, 140 and 30 pixels.
constexpr std::uint32_t kDefaultColumns[5] = {0x02D1, 0x02D2, 0x01E3, 0x08C4, 0x01E5};

// Load accepts a stored "LAN" text only when it equals one of these exactly, upper case included;
// otherwise kDefaultLanguage stays.
constexpr const char16_t* kKnownLanguages[] = {u"", u"DEU", u"SWE"};

// Reads the number at the start of the text, with a point as decimal sign whatever the locale.
// Leading blanks are skipped here because from_chars does not do it. Text after the number is
// ignored, so " 2.5 h" gives 2.5, while an empty or blank text gives nothing.
std::optional<float> ParseSyncHours(WStringView text) {
  std::string s = ToUtf8(text);
  std::size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(s.data() + begin, s.data() + s.size(), value);
  (void)end;
  // from_chars also accepts "inf" and "nan", which must not become an interval.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Holds what Configure was given until Instance builds the object; null words select
// AppOptionWords().
struct SettingsConfig {
  SettingsEnvironment environment;
  OptionWords* words = nullptr;
};

// A local static is built on first use, so Configure also works when called during static
// initialisation.
SettingsConfig& Config() {
  static SettingsConfig config;
  return config;
}

}  // namespace

OptionWords& AppOptionWords() {
  static OptionWords words;
  return words;
}

// The order matters: Load uses the program folder for the folder fallback and for the keypad
// registration, so it runs last.
Settings::Settings(Registry& registry, DeviceFileSystem& files, OptionWords& words, SettingsEnvironment environment)
    : registry_(registry), files_(files), words_(words), environment_(std::move(environment)) {
  // The member is read because the parameter has been moved from.
  programFolder_ = environment_.programFolder;
  if (programFolder_.empty()) programFolder_ = files_.ProgramFolder();
  // Even an empty folder becomes "\", so a file name can be appended directly everywhere.
  if (programFolder_.empty() || programFolder_.back() != u'\\') programFolder_ += u'\\';
  Load();
}

// Nothing is saved here; changes not yet written by one of the save methods are lost.
Settings::~Settings() = default;

// Has an effect only before the first Instance call, which copies the environment once. The words
// are kept by reference from then on, so they must outlive every use of the shared object.
void Settings::Configure(SettingsEnvironment environment, OptionWords* words) {
  Config().environment = std::move(environment);
  Config().words = words;
}

Settings& Settings::Instance() {
  // Never destroyed: the GPS reader thread may still ask for the words
  // while the process ends.
  static Settings* settings = [] {
    // The static's initialiser runs once even when several threads arrive together; the others
    // wait until it has finished.
    SettingsConfig& config = Config();
    auto* s = new Settings(Reg(), Files(), config.words ? *config.words : AppOptionWords(), config.environment);
    s->PublishParserSettings();
    return s;
  }();
  return *settings;
}

// --- loading ----------------------------------------------------------------------

void Settings::Load() {
  Registry::Batch batch(registry_);
  // In read-only mode every change below is skipped: the installer clean-up, the restore, the
  // stored default folders, the file type and the keypad registration.
  const bool write = !environment_.readOnly;

  baudRate = kDefaultBaudRate;
  SetGpsSyncHours(kSyncOff);
  folderCount = 0;
  for (WString& f : folders) f.clear();

  const WStringView prefix = kBriskoOemPrefix;
  if (WStringView(environment_.oemInfo).substr(0, prefix.size()) == prefix) {
    // The folder is deleted only when deleting the installer file succeeded, so a start that finds
    // no such file leaves the folder alone.
    if (write && files_.DeleteFile(u"\\Brisko SD Card\\-installer.exe"))
      DeleteFolderTree(files_, u"\\Brisko SD Card\\YvBrisko");
    deviceFolders = kBriskoFolders;
  } else {
    deviceFolders = u"\\";
  }
  rootText = u"\\";
  backupPath = kBackupPath;

  // A missing cfg2 is taken as the sign that the settings were lost. The restore must come before
  // the key is looked up below, so that restored values are read like any others.
  if (!registry_.HasValue(kHklm, kSettingsKey, u"cfg2") && write)
    restore_ = RestoreBackup(registry_, files_, backupPath);

  keyFound_ = registry_.KeyExists(kHklm, kSettingsKey);
  // Without a key the option words are not read: words_ keeps what it came with, apart from the
  // info row bits adjusted further down.
  if (!keyFound_) {
    portName = kDefaultPortName;
    baudRate = kDefaultBaudRate;
    setupTime = -1;
    ParseFolders(kDefaultFolders);
    // Stored at once: whatever creates the key next (the first start's
    // dialogs, a save) would otherwise leave it without "Folders", and a
    // start after a kill would fall back to the program folder as the
    // search folder (and the import dialogs' start folder).
    if (write) registry_.SetString(kHklm, kSettingsKey, u"Folders", JoinFolders());
  } else {
    ReadFolders();

    WString text;
    RegStatus status = registry_.GetString(kHklm, kSettingsKey, u"COM Port", &text, kPortNameChars);
    // A port name that is too long is used in its cut form; only a missing or unreadable one gives
    // the default.
    portName = status == RegStatus::Ok || status == RegStatus::MoreData ? text : WString(kDefaultPortName);

    std::uint32_t value = 0;
    baudRate = registry_.GetDword(kHklm, kSettingsKey, u"Baudrate", &value) == RegStatus::Ok
                   ? static_cast<std::int32_t>(value)
                   : kDefaultBaudRate;

    language = kDefaultLanguage;
    status = registry_.GetString(kHklm, kSettingsKey, u"LAN", &text, kLanguageChars);
    // Unlike the port name, a text that is too long is rejected here, since a cut one could match
    // a known language by chance.
    if (status == RegStatus::Ok) {
      for (const char16_t* known : kKnownLanguages)
        if (text == known) language = text;
    }

    SetGpsSyncHours(kSyncOff);
    if (registry_.GetString(kHklm, kSettingsKey, u"GPSSyncTime", &text) == RegStatus::Ok) {
      if (std::optional<float> hours = ParseSyncHours(text)) SetGpsSyncHours(*hours);
    }

    // This replaces cfg1 as a whole, so it must come before the setup request below clears a bit
    // in it.
    LoadOptionWords();

    if (registry_.GetDword(kHklm, kSettingsKey, u"cfg3", &value) == RegStatus::Ok && value == kSetupRequestValue) {
      words_.SetBits(OptionWord::Cfg1, kCfg1SetupPending, false);
      if (write && !registry_.KeyExists(RegRoot::ClassesRoot, kTourFileTypeKey)) RegisterFileType();
    }

    // Read after the possible registration above, which stores cfg2 itself, so a setup done during
    // this load counts as present.
    setupTimeAtLoad_ = registry_.GetDword(kHklm, kSettingsKey, u"cfg2", &value) == RegStatus::Ok;
    setupTime = setupTimeAtLoad_ ? static_cast<std::int32_t>(value) : -1;
  }

  // Whatever was loaded: bit 17 follows the two info rows, bit 16 is set.
  std::uint32_t cfg1 = words_.cfg1() & ~kCfg1AnyInfoRow;
  if (cfg1 & (kCfg1UpperInfoRow | kCfg1LowerInfoRow)) cfg1 |= kCfg1AnyInfoRow;
  cfg1 |= kCfg1InfoRowLayout;
  words_.Set(OptionWord::Cfg1, cfg1);
  words_.upperRowFlag = (cfg1 & kCfg1UpperInfoRow) != 0;
  words_.lowerRowFlag = (cfg1 & kCfg1LowerInfoRow) != 0;

  // Folders fixed by the device replace the stored list in memory. This must happen before the
  // first folder is copied to dataFolder and poiBaseFolder.
  if (deviceFolders != u"\\") ParseFolders(deviceFolders);
  dataFolder = folders[0];
  poiBaseFolder = folders[0];

  if (write) {
    std::string text = kKeypadRegistrationText;
    const std::string folder = ToCodePage(programFolder_);
    // With the program folder "\Apps\Qf\" the text "%lsYvIM.dll,0" becomes "\Apps\Qf\YvIM.dll,0".
    // Every writable load imports the result again, so the registered paths follow the program
    // folder.
    for (std::size_t at; (at = text.find("%ls")) != std::string::npos;) text.replace(at, 3, folder);
    ImportText(registry_, text);
  }
}

// Falls back from "Folders" to "InsDir" and then to the program folder. A stored "Folders" text is
// used even when it is empty.
void Settings::ReadFolders() {
  WString text;
  if (registry_.GetString(kHklm, kSettingsKey, u"Folders", &text) != RegStatus::Ok) {
    RegStatus status = registry_.GetString(kHklm, kSettingsKey, u"InsDir", &text, kMaxPath);
    if ((status != RegStatus::Ok && status != RegStatus::MoreData) || text.empty()) text = programFolder_;
    // One closing backslash is removed, so "\Card\" becomes "\Card"; a lone "\" becomes empty and
    // yields no folder.
    if (!text.empty() && text.back() == u'\\') text.pop_back();
  }
  ParseFolders(text);
}

void Settings::LoadOptionWords() {
  // A value that is missing or cannot be read as a 32-bit number is reported as absent, which
  // makes the rules use their default.
  ApplyOptionWordRules(words_, [this](OptionWord word) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    if (registry_.GetDword(kHklm, kSettingsKey, OptionWordName(word), &value) != RegStatus::Ok) return std::nullopt;
    return value;
  });
}

// Takes each word from the lookup or builds a default. Several defaults keep some bits of the word
// already in w, so the result depends on what w held before the call.
void ApplyOptionWordRules(OptionWords& w, const StoredOptionWord& stored) {
  w.Set(OptionWord::Cfg1, stored(OptionWord::Cfg1).value_or(0xA3AF0010));

  // cfg4: bits 9-11 = 4, 12-15 = 5, 16-19 = 6 and 20-31 clear when missing;
  // the destination guide always on and bit 7 always clear.
  std::uint32_t cfg4 = stored(OptionWord::Cfg4).value_or((w.cfg4() & 0x1FF) | 4u << 9 | 5u << 12 | 6u << 16);
  // Both masks also apply to a stored word. With cfg4 missing and its old low nine bits zero, the
  // value before them is 0x800 + 0x5000 + 0x60000 = 0x65800.
  w.Set(OptionWord::Cfg4, (cfg4 | kCfg4DestinationGuide) & ~0x80u);

  // cfg5: averaging on with 5 samples and 2 km/h, bit 15 set.
  w.Set(OptionWord::Cfg5, stored(OptionWord::Cfg5).value_or((w.cfg5() & 0xFFFF0000u) | kDefaultCfg5));

  // cfg6 cannot be configured.
  w.Set(OptionWord::Cfg6, kCfg6Fixed);

  if (std::optional<std::uint32_t> cfg7 = stored(OptionWord::Cfg7)) {
    w.Set(OptionWord::Cfg7, *cfg7);
    // Selections 1 and 2 stand for fixed steps of 50 and 25; only the other selections use the
    // number in the word's upper bits.
    switch (BitField(*cfg7, kCfg7StepSelectShift, 3)) {
      case 1: w.SetRecordingStep(50); break;
      case 2: w.SetRecordingStep(25); break;
      default: w.SetRecordingStep(*cfg7 >> kCfg7StepShift); break;
    }
  } else {
    w.Set(OptionWord::Cfg7, (w.cfg7() & 0x3F) | 100u << kCfg7StepShift);
    w.SetRecordingStep(100);
  }

  // cfg8: dimmed level 5, normal level 6, 30 s delay, bits 5-7 clear when
  // missing; the levels are limited to 6 and 5.
  std::uint32_t cfg8 = stored(OptionWord::Cfg8)
                           .value_or((w.cfg8() & 0x1F) | 5u << kCfg8DimmedLevelShift | 6u << kCfg8NormalLevelShift |
                                     30u << kCfg8DimDelayShift);
  // Stored words can hold higher levels: a normal level of 9 becomes 6, while 3 stays.
  if (BitField(cfg8, kCfg8NormalLevelShift, 4) > 6) cfg8 = WithBitField(cfg8, kCfg8NormalLevelShift, 4, 6);
  if (BitField(cfg8, kCfg8DimmedLevelShift, 4) > 5) cfg8 = WithBitField(cfg8, kCfg8DimmedLevelShift, 4, 5);
  w.Set(OptionWord::Cfg8, cfg8);

  // Relies on the column words following Cfg10 without gaps in the enum. A missing word keeps its
  // upper half and gets a new lower one: 0x08C4 is field 4 in the low four bits and width 0x8C =
  // 140 above them.
  for (std::size_t i = 0; i < kListColumnWords; ++i) {
    const OptionWord word = static_cast<OptionWord>(static_cast<std::size_t>(OptionWord::Cfg10) + i);
    const std::uint32_t low = i < 5 ? kDefaultColumns[i] : 0;
    w.Set(word, stored(word).value_or((w.Get(word) & 0xFFFF0000u) | low));
  }
}

// --- saving -----------------------------------------------------------------------

WString Settings::FormatSyncHours(float hours) {
  // Large enough for any finite float: up to 39 digits, a sign, the point and six decimals.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(hours), std::chars_format::fixed, 6);
  if (ec != std::errc()) return u"255.000000";
  return FromUtf8(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// The inner scope ends the batch before the backup is made. Port, folders and columns are not
// written here; they have their own save methods.
void Settings::SaveAll(bool backup) {
  {
    Registry::Batch batch(registry_);
    registry_.SetString(kHklm, kSettingsKey, u"GPSSyncTime", FormatSyncHours(GpsSyncHours()));
    for (OptionWord word :
         {OptionWord::Cfg1, OptionWord::Cfg8, OptionWord::Cfg7, OptionWord::Cfg6, OptionWord::Cfg5, OptionWord::Cfg4})
      registry_.SetDword(kHklm, kSettingsKey, OptionWordName(word), words_.Get(word));
    // The copy of cfg1 replaces a setup request in cfg3, so the next load does not act on it again
    // unless cfg1 itself equals kSetupRequestValue.
    registry_.SetDword(kHklm, kSettingsKey, u"cfg3", words_.cfg1());
    registry_.SetString(kHklm, kSettingsKey, u"LAN", language);
    // A source that is not set leaves the stored value untouched.
    if (sources_.selectedTour) registry_.SetString(kHklm, kSettingsKey, u"SelTour", sources_.selectedTour());
    if (sources_.tourPath) registry_.SetString(kHklm, kSettingsKey, u"TPath", sources_.tourPath());
    if (sources_.pointPath) registry_.SetString(kHklm, kSettingsKey, u"PPath", sources_.pointPath());
    if (sources_.destination) {
      const GeoPoint destination = sources_.destination();
      // The signed coordinate is stored as its bit pattern, -1 as 0xFFFFFFFF, and ReadDestination
      // casts it back.
      registry_.SetDword(kHklm, kSettingsKey, u"DestLon", static_cast<std::uint32_t>(destination.lon));
      registry_.SetDword(kHklm, kSettingsKey, u"DestLat", static_cast<std::uint32_t>(destination.lat));
    }
  }
  if (backup) WriteBackup();
}

// Makes no backup of its own; the new port enters the file with the next one.
void Settings::SaveGpsPort() {
  Registry::Batch batch(registry_);
  registry_.SetString(kHklm, kSettingsKey, u"COM Port", portName);
  registry_.SetDword(kHklm, kSettingsKey, u"Baudrate", static_cast<std::uint32_t>(baudRate));
}

void Settings::SaveFolders() {
  registry_.SetString(kHklm, kSettingsKey, u"Folders", JoinFolders());
  WriteBackup();
}

void SetListColumns(OptionWords& words, std::span<const ListColumn> columns) {
  for (std::size_t i = 0; i < kListColumnWords; ++i) {
    const std::uint32_t word = words.Column(i);
    if (i < columns.size())
      words.SetColumn(i, (word & 0xFFFF0000u) | (columns[i].field & 0xF) | (columns[i].width & 0xFFF) << 4);
    else
      words.SetColumn(i, word & ~0xFu);
  }
}

void Settings::SaveColumns(std::span<const ListColumn> columns) {
  Registry::Batch batch(registry_);
  SetListColumns(words_, columns);
  for (std::size_t i = 0; i < kListColumnWords && i < columns.size(); ++i)
    registry_.SetDword(kHklm, kSettingsKey,
                       OptionWordName(static_cast<OptionWord>(static_cast<std::size_t>(OptionWord::Cfg10) + i)),
                       words_.Column(i));
}

void Settings::SaveRecording(WStringView file, const RecordingCounters* counters) {
  {
    Registry::Batch batch(registry_);
    registry_.SetString(kHklm, kSettingsKey, u"CurTour", file);
    SaveRecordingCounters(counters);
  }
  WriteBackup();
}

void Settings::SaveRecordingCounters(const RecordingCounters* counters) {
  // Null counters store zeros, which resets the values of an earlier recording.
  const RecordingCounters c = counters ? *counters : RecordingCounters{};
  Registry::Batch batch(registry_);
  registry_.SetDword(kHklm, kSettingsKey, u"TourPoint", c.points);
  registry_.SetDword(kHklm, kSettingsKey, u"Duration", c.duration);
  registry_.SetDword(kHklm, kSettingsKey, u"Distance", c.distance);
}

bool Settings::WriteBackup() {
  // The key as stored, with what other writers (the tool) stored since this
  // process loaded, which this process's own view does not show.
  if (!registry_.File().empty() && registry_.Flush() == RegStatus::Ok) {
    // A second object reads the file just flushed, so the backup holds the stored state and not
    // this process's view.
    Registry stored(registry_.File());
    if (stored.Loaded() == Registry::LoadResult::Loaded)
      return static_cast<bool>(qf::WriteBackup(stored, files_, backupPath, kSettingsKey));
  }
  // Used when there is no file, or when flushing or reloading it failed. The qf:: is needed
  // because the member function hides the free one of the same name.
  return static_cast<bool>(qf::WriteBackup(registry_, files_, backupPath, kSettingsKey));
}

// --- reading ----------------------------------------------------------------------

namespace {

// A string of at most maxChars characters with the NUL; longer ones cut.
std::optional<WString> ReadText(const Registry& registry, WStringView path, WStringView name, std::size_t maxChars) {
  WString text;
  RegStatus status = registry.GetString(kHklm, path, name, &text, maxChars);
  if (status != RegStatus::Ok && status != RegStatus::MoreData) return std::nullopt;
  return text;
}

// Missing and zero look the same to the caller; readers that must tell them apart call GetDword
// themselves.
std::uint32_t ReadDword(const Registry& registry, WStringView path, WStringView name) {
  std::uint32_t value = 0;
  return registry.GetDword(kHklm, path, name, &value) == RegStatus::Ok ? value : 0;
}

}  // namespace

RecordingInfo Settings::ReadRecording() const {
  RecordingInfo info;
  if (!registry_.KeyExists(kHklm, kSettingsKey)) return info;
  info.file = ReadText(registry_, kSettingsKey, u"CurTour", kMaxPath).value_or(WString());
  // The extension of the file name only: a dot in a folder name stays.
  const std::size_t dot = info.file.rfind(u'.');
  const std::size_t slash = info.file.rfind(u'\\');
  // "\Tours\a.b.trk" becomes "\Tours\a.b", while "\My.Docs\tour" stays whole because its dot lies
  // before the last backslash.
  if (dot != WString::npos && (slash == WString::npos || dot > slash)) info.file.resize(dot);
  info.counters.points = ReadDword(registry_, kSettingsKey, u"TourPoint");
  info.counters.duration = ReadDword(registry_, kSettingsKey, u"Duration");
  info.counters.distance = ReadDword(registry_, kSettingsKey, u"Distance");
  return info;
}

// Either pointer may be null, and a path that is not stored leaves the caller's text as it was.
void Settings::ReadPaths(WString* tourPath, WString* pointPath) const {
  if (tourPath) {
    if (auto text = ReadText(registry_, kSettingsKey, u"TPath", kMaxPath)) *tourPath = *text;
  }
  if (pointPath) {
    if (auto text = ReadText(registry_, kSettingsKey, u"PPath", kMaxPath)) *pointPath = *text;
  }
}

// The default applies only when the value is missing or unreadable; a stored empty text is
// returned as such.
WString Settings::ReadSelectedTour() const {
  return ReadText(registry_, kSettingsKey, u"SelTour", kMaxPath).value_or(WString(kDefaultSelectedTour));
}

// Each coordinate is replaced on its own, so a missing one keeps the caller's value. The pointer
// must not be null.
void Settings::ReadDestination(GeoPoint* destination) const {
  std::uint32_t value = 0;
  if (registry_.GetDword(kHklm, kSettingsKey, u"DestLon", &value) == RegStatus::Ok)
    destination->lon = static_cast<std::int32_t>(value);
  if (registry_.GetDword(kHklm, kSettingsKey, u"DestLat", &value) == RegStatus::Ok)
    destination->lat = static_cast<std::int32_t>(value);
}

std::vector<LegacyTour> Settings::ReadLegacyTours() const {
  std::vector<LegacyTour> tours;
  const WString base = WString(kSettingsKey) + u'\\' + kLegacyTourKey;
  for (const WString& name : registry_.SubkeyNames(kHklm, base)) {
    const WString path = base + u'\\' + name;
    LegacyTour tour;
    tour.name = name;
    tour.filename = ReadText(registry_, path, u"Filename", kMaxPath).value_or(WString());
    tour.date = ReadText(registry_, path, u"Date", 20).value_or(WString());
    std::uint32_t value = 0;
    // A missing value leaves the default that LegacyTour starts with.
    if (registry_.GetDword(kHklm, path, u"Visible", &value) == RegStatus::Ok) tour.visible = value;
    if (registry_.GetDword(kHklm, path, u"Colour", &value) == RegStatus::Ok) tour.colour = value;
    tours.push_back(std::move(tour));
  }
  return tours;
}

// Deletes only paths of at least two names, so neither the settings key nor a direct subkey of it
// can be removed. "A\B" counts two, "\A\" only one, because empty parts are not counted.
void Settings::DeleteLegacyEntry(WStringView subkey) {
  int names = 0;
  for (std::size_t i = 0; i < subkey.size();) {
    const std::size_t end = std::min(subkey.find(u'\\', i), subkey.size());
    if (end > i) ++names;
    i = end + 1;
  }
  if (names < 2) return;
  registry_.DeleteKey(kHklm, WString(kSettingsKey) + u'\\' + WString(subkey));
}

// --- registrations and markers ------------------------------------------------------

void Settings::RegisterTodayItem() {
  Registry::Batch batch(registry_);
  registry_.SetString(kHklm, kTodayItemKey, u"DLL", kTodayItemDll);
  registry_.SetDword(kHklm, kTodayItemKey, u"Type", 4);
  registry_.SetDword(kHklm, kTodayItemKey, u"Enabled", 1);
  registry_.SetDword(kHklm, kTodayItemKey, u"Options", 0);
}

// SaveAll at the end writes the settings held in memory. Load therefore calls this only after
// reading the language, sync interval and option words; earlier, it would replace the stored ones
// with defaults.
void Settings::RegisterFileType() {
  Registry::Batch batch(registry_);
  const Seconds1980 now = NowSeconds1980();
  // Once cfg2 exists, Load no longer tries to restore the backup.
  registry_.SetDword(kHklm, kSettingsKey, u"cfg2", now);
  setupTime = static_cast<std::int32_t>(now);
  registry_.SetString(RegRoot::ClassesRoot, kTourFileTypeKey, u"", u"turfile");
  registry_.SetString(RegRoot::ClassesRoot, kTourFileTypeKey, u"Content Type", u"map/tour");
  WriteBackup();
  // The pending bit is cleared last, so neither the kept bits nor the reset value can leave it
  // set.
  words_.Set(OptionWord::Cfg1, ((words_.cfg1() & kCfg1KeptByReset) | kCfg1ResetValue) & ~kCfg1SetupPending);
  SaveAll(true);
}

bool Settings::HasSetupTime() const { return registry_.HasValue(kHklm, kSettingsKey, u"cfg2"); }

bool Settings::HasInstallMarker() const { return registry_.HasValue(kHklm, kSettingsKey, u"Install"); }

void Settings::ClearInstallMarker() { registry_.DeleteValue(kHklm, kSettingsKey, u"Install"); }

// Looks at the stored text, not at the value in memory; a missing or unreadable one counts as off.
bool Settings::IsClockSyncOn() const {
  WString text;
  if (registry_.GetString(kHklm, kSettingsKey, u"GPSSyncTime", &text) != RegStatus::Ok) return false;
  std::optional<float> hours = ParseSyncHours(text);
  return hours && *hours != kSyncOff;
}

// --- folders ----------------------------------------------------------------------

void Settings::ParseFolders(WStringView text) {
  // The text must not point into folders, which are emptied first. Blanks are dropped only before
  // a name: " \A;;\B c ,\D" gives "\A", "\B c " and "\D". Names beyond kMaxFolders are ignored.
  for (WString& f : folders) f.clear();
  folderCount = 0;
  std::size_t pos = 0;
  while (static_cast<std::size_t>(folderCount) < kMaxFolders) {
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u',' || text[pos] == u';')) ++pos;
    if (pos >= text.size()) break;
    const std::size_t end = std::min(text.find_first_of(u",;", pos), text.size());
    // A longer name is cut, and its rest is skipped because pos moves on to the separator.
    folders[folderCount++] = WString(text.substr(pos, std::min(end - pos, kMaxFolderChars)));
    pos = end;
  }
}

WString Settings::JoinFolders() const {
  WString text = folders[0];
  // Stops at the first empty entry, so the list must have no gaps or the folders after one are not
  // stored.
  for (std::size_t i = 1; i < kMaxFolders && !folders[i].empty(); ++i) {
    text += u';';
    text += folders[i];
  }
  return text;
}

// --- for other subsystems -----------------------------------------------------------

void Settings::PublishParserSettings() { PublishFormatSettings(words_); }

}  // namespace qf
