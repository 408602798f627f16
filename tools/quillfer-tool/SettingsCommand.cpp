// quillfer-tool settings: look at and move the navigator's settings on the
// same device root and registry file as the program, like dconf dump for a
// desktop program.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceClock.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"
#include "settings/Settings.h"
#include "tools/quillfer-tool/Commands.h"

namespace qf::tool {

namespace {

// Shows, exports, imports, backs up or restores the settings kept in the registry file of a device
// root. SettingsMain settles the root and the registry path in a Device and hands it to one
// function per command, each of which opens its own Registry. Import and Restore change the
// registry and must end with a successful Flush before they return 0. Show loads the values
// through Settings and OptionWords and prints them beside what the registry stores.
constexpr const char* kHelp =
    "Usage: quillfer-tool settings [--device-root DIR] show [--oem TEXT]\n"
    "       quillfer-tool settings [--device-root DIR] export [FILE]\n"
    "       quillfer-tool settings [--device-root DIR] import FILE\n"
    "       quillfer-tool settings [--device-root DIR] backup\n"
    "       quillfer-tool settings [--device-root DIR] restore\n"
    "\n"
    "Works on the navigator's registry (the file registry.dat in the device root)\n"
    "and its settings key HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer.\n"
    "\n"
    "  show      prints the settings as the navigator loads them: GPS port and\n"
    "            baud rate, search folders, language, clock synchronisation,\n"
    "            every option word with its known bits, the recording counters.\n"
    "            Nothing is changed. --oem TEXT loads as on the device with that\n"
    "            OEM information text.\n"
    "  export    writes the key as registry text (Windows-1252, CR LF) to FILE\n"
    "            or standard output.\n"
    "  import    applies registry text from FILE ('-' for standard input); its\n"
    "            key lines may name any key of the registry, and its last line\n"
    "            counts with or without a line break.\n"
    "  backup    writes the scrambled settings backup \\Quillfer in the device\n"
    "            root, as the navigator does at every significant save.\n"
    "  restore   reads the backup, checks it and imports it into the registry,\n"
    "            as the navigator does after a hard reset.\n"
    "\n"
    "Options:\n"
    "  --device-root DIR  the device root (default: $QUILLFER_DEVICE_ROOT, else\n"
    "                     $XDG_DATA_HOME/quillfer/device)\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, holds\n"
    "no registry text (no [HKEY_...] key line: nothing is imported), or the\n"
    "backup is missing or damaged, 2 wrong usage.\n";

// Returns the exit code for wrong usage, so callers can report and leave in one return statement.
int Usage(const char* message) {
  std::fprintf(stderr, "quillfer-tool settings: %s\nRun 'quillfer-tool settings --help' for the options.\n", message);
  return 2;
}

// Eight digits with leading zeros, so 7 prints as 0x00000007 and the words line up.
std::string Hex(std::uint32_t v) { return Format("0x%08x", v); }

std::string TimeText(std::uint32_t seconds) {
  const CalendarTime t = FromSeconds1980(seconds);
  // ISO 8601, as every date the tool prints.
  return Format("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Values start in column 17. An empty label gives a continuation line, with its value under the
// one above.
void Row(const char* label, const std::string& value) { std::printf("%-16s%s\n", label, value.c_str()); }

// The widths are minimums: a longer text is not cut, it pushes the value to the right.
void Bit(const char* bits, const char* meaning, const std::string& value) {
  std::printf("    %-10s %-40s %s\n", bits, meaning, value.c_str());
}

// The set bits of word outside known, if any.
void OtherBits(std::uint32_t word, std::uint32_t known) {
  // Known must cover exactly the bits the caller has printed. With known 0x7, a word of 0x80000001
  // leaves 0x80000000 to be shown, while 0x5 prints nothing.
  if (word & ~known) Bit("others", "(no meaning known)", Hex(word & ~known));
}

// Reads the word straight from the registry, past Settings, so the caller can tell a stored value
// from one that was filled in at load. Any status other than Ok counts as not stored.
std::optional<std::uint32_t> StoredWord(const Registry& registry, OptionWord word) {
  std::uint32_t value = 0;
  if (registry.GetDword(RegRoot::LocalMachine, kSettingsKey, OptionWordName(word), &value) != RegStatus::Ok)
    return std::nullopt;
  return value;
}

// Prints the loaded value first and the stored one after it, so a word that loading changed or
// supplied shows up as a difference. The temporary strings live until printf returns, which is
// what makes their c_str pointers usable here.
void WordHeader(const Registry& registry, const OptionWords& words, OptionWord word) {
  const std::optional<std::uint32_t> stored = StoredWord(registry, word);
  std::printf("  %-6s %s  %s\n", ToUtf8(OptionWordName(word)).c_str(), Hex(words.Get(word)).c_str(),
              stored ? ("stored " + Hex(*stored)).c_str() : "not stored");
}

// Any value other than the two named ones is shown as nautical.
const char* UnitsName(DistanceUnits units) {
  switch (units) {
    case DistanceUnits::kMetric: return "metric";
    case DistanceUnits::kImperial: return "imperial";
    default: return "nautical";
  }
}

// Any value other than the two named ones is shown as decimal degrees.
const char* CoordName(CoordFormat format) {
  switch (format) {
    case CoordFormat::kDecimalMinutes: return "degrees and decimal minutes";
    case CoordFormat::kDms: return "degrees, minutes, seconds";
    default: return "decimal degrees";
  }
}

// The view number comes from a three-bit field, so it can be 6 or 7, beyond the six names; those
// print as "(none)". A new view needs both a name and a higher limit.
const char* ViewName(std::uint32_t index) {
  static const char* kViews[] = {"Tracking", "Profile", "Roadbook-Navi", "GeoCaching", "Satellites", "NMEA"};
  return index < 6 ? kViews[index] : "(none)";
}

// The limit follows the table's size. A four-bit field can reach 15 and the table ends at 11, so
// 12 to 15 print as "(unknown)".
const char* ColumnName(std::uint32_t field) {
  static const char* kFields[] = {"(none)",     "distance",       "distance change", "type (H)",
                                  "name",       "height (S)",     "cache code",      "cache type",
                                  "container",  "difficulty/terrain", "owner",       "found"};
  return field < std::size(kFields) ? kFields[field] : "(unknown)";
}

// The quotes keep an empty stored text, printed as "", apart from a value that is not there.
std::string StoredText(const Registry& registry, const char16_t* name) {
  WString text;
  if (registry.GetString(RegRoot::LocalMachine, kSettingsKey, name, &text) != RegStatus::Ok) return "(not stored)";
  return "\"" + ToUtf8(text) + "\"";
}

// Goes through the words one by one: a header line, a line per known field, then OtherBits with a
// mask of those same fields. When a field is added its bits must go into the mask too, or they are
// listed a second time under "others".
void PrintWords(const Registry& registry, const OptionWords& w) {
  std::printf("\nOption words (as loaded)\n");

  WordHeader(registry, w, OptionWord::Cfg1);
  Bit("0", "static navigation", OnOff(w.StaticNavigation()));
  Bit("1", "split view horizontally", OnOff(w.SplitHorizontal()));
  Bit("2", "split view vertically", OnOff(w.SplitVertical()));
  Bit("14-15", "distance units", UnitsName(w.Units()));
  Bit("16", "info-row layout", OnOff(w.Has(OptionWord::Cfg1, kCfg1InfoRowLayout)));
  Bit("17", "info rows shown", OnOff(w.AnyInfoRow()));
  Bit("18", "upper info row", OnOff(w.UpperInfoRow()));
  Bit("19", "lower info row", OnOff(w.LowerInfoRow()));
  Bit("20", "profile view keeps the layout", OnOff(w.ProfileKeepsLayout()));
  Bit("22", "set-up pending", OnOff(w.Has(OptionWord::Cfg1, kCfg1SetupPending)));
  Bit("26", "info row in UTM", OnOff(w.InfoRowUtm()));
  // The mask is built from the lines above: 0x7 is bits 0 to 2 and 0x1F0000 is bits 16 to 20; the
  // named constants add the units, bit 22 and bit 26.
  OtherBits(w.cfg1(), 0x7 | kCfg1UnitsMask | 0x1F0000 | kCfg1SetupPending | kCfg1InfoRowUtm);

  WordHeader(registry, w, OptionWord::Cfg4);
  Bit("10", "destination guide", OnOff(w.DestinationGuide()));
  Bit("20-21", "coordinate format", CoordName(w.Coordinates()));
  Bit("22", "Bluetooth/external receiver, reconnect", OnOff(w.BluetoothExternal()));
  Bit("24-26", "display orientation", std::to_string(w.Orientation()));
  Bit("27-29", "last view", ViewName(w.LastView()));
  // 0x3F000000 is bits 24 to 29, the orientation and the last view together.
  OtherBits(w.cfg4(), kCfg4DestinationGuide | kCfg4CoordMask | kCfg4BluetoothExternal | 0x3F000000);

  WordHeader(registry, w, OptionWord::Cfg5);
  Bit("0-6", "averaging samples", std::to_string(w.AverageSamples()));
  Bit("7", "averaging of position, altitude, speed", OnOff(w.Averaging()));
  Bit("8-14", "raw values from (km/h)", std::to_string(w.AverageSpeedKmh()));
  Bit("16", "info row shows course over ground", OnOff(w.CourseOverGround()));
  OtherBits(w.cfg5(), 0x7FFF | kCfg5CourseOverGround);

  WordHeader(registry, w, OptionWord::Cfg6);
  Bit("0-6", "course samples", std::to_string(w.CourseSamples()));
  Bit("7", "course averaging, motion filter", OnOff(w.MotionFilter()));
  Bit("8-14", "motion threshold (km/h)", std::to_string(w.MotionThresholdKmh()));
  Bit("25-31", "course restart (km/h)", std::to_string(w.CourseRestartKmh()));
  // 0xFE007FFF joins bits 0 to 14 with bits 25 to 31, so bits 15 to 24 are the ones that can show
  // up as others.
  OtherBits(w.cfg6(), 0xFE007FFF);

  WordHeader(registry, w, OptionWord::Cfg7);
  Bit("4", "navigation sound, proximity alarm", OnOff(w.NavigationSound()));
  Bit("5", "show cache coordinates", OnOff(w.CacheCoordinates()));
  // This line and the next show the two fields as they stand in the word; the line after them,
  // with no bit range, shows the step that RecordingStep returns.
  Bit("6-8", "recording step choice", std::to_string(BitField(w.cfg7(), kCfg7StepSelectShift, 3)));
  Bit("9-31", "recording step", std::to_string(w.cfg7() >> kCfg7StepShift));
  Bit("", "recording step in use", std::to_string(w.RecordingStep()));
  // Bits 4 to 31 are all spoken for, which leaves only the lowest four as possible others.
  OtherBits(w.cfg7(), 0xFFFFFFF0);

  WordHeader(registry, w, OptionWord::Cfg8);
  Bit("5", "backlight control", OnOff(w.BacklightControl()));
  Bit("6", "lock touch panel while dimmed", OnOff(w.LockTouchWhileDimmed()));
  Bit("7", "dim automatically", OnOff(w.AutoDim()));
  Bit("8-23", "dim delay (s)", std::to_string(w.DimDelaySeconds()));
  Bit("24-27", "normal brightness", std::to_string(w.NormalLevel()));
  Bit("28-31", "dimmed brightness", std::to_string(w.DimmedLevel()));
  OtherBits(w.cfg8(), 0xFFFFFFE0);

  for (std::size_t i = 0; i < kListColumnWords; ++i) {
    // Counts up from Cfg10, so the enumerators of the column words must follow one another without
    // a gap, in the same order as the indexes of ColumnField and ColumnWidth.
    const OptionWord word = static_cast<OptionWord>(static_cast<std::size_t>(OptionWord::Cfg10) + i);
    WordHeader(registry, w, word);
    Bit("0-3", "column", Format("%u %s", w.ColumnField(i), ColumnName(w.ColumnField(i))));
    Bit("4-15", "width (pixels)", std::to_string(w.ColumnWidth(i)));
    OtherBits(w.Column(i), 0xFFFF);
  }
}

// Both paths are set by SettingsMain before a command runs; registryFile is derived from the final
// root.
struct Device {
  std::filesystem::path root;
  std::filesystem::path registryFile;
};

// Prints the settings by building the same Settings object a load uses, with readOnly set in its
// environment. The option words printed at the end are the object handed to that constructor, so
// they must come after it.
int Show(const Device& device, const std::string& oem) {
  Registry registry(device.registryFile);
  DeviceFileSystem files(device.root, kDefaultProgramFolder, DefaultProgramDataFolder());
  OptionWords words;
  SettingsEnvironment environment;
  environment.oemInfo = FromUtf8(oem);
  // Must be set before Settings is constructed, since the environment is passed to the
  // constructor.
  environment.readOnly = true;
  Settings settings(registry, files, words, environment);

  const char* load = "loaded";
  switch (registry.Loaded()) {
    case Registry::LoadResult::Missing: load = "missing: an empty registry"; break;
    case Registry::LoadResult::Corrupt: load = "damaged: set aside, an empty registry"; break;
    default: break;
  }
  Row("Device root", device.root.string());
  Row("Registry file", device.registryFile.string() + " (" + load + ")");
  Row("Settings key", settings.KeyFoundAtLoad() ? "present" : "missing: first-start defaults");
  std::string backup = "missing";
  if (auto size = files.FileSize(settings.backupPath)) {
    DeviceFile file = files.Open(settings.backupPath, FileOpen::Read);
    // A backup above the size limit gets an empty buffer, so a huge file is not read into memory.
    // The test below then fails on the empty buffer and reports it as damaged, as it does for a
    // file of zero bytes.
    std::vector<std::uint8_t> bytes(*size <= kMaxBackupFileBytes ? static_cast<std::size_t>(*size) : 0);
    const bool valid = !bytes.empty() && file.ReadExactly(bytes.data(), bytes.size()) && UnpackBackup(bytes);
    backup = Format("%llu bytes, %s", static_cast<unsigned long long>(*size), valid ? "valid" : "damaged");
  }
  Row("Backup file", ToUtf8(settings.backupPath) + " (" + backup + ")");
  if (!registry.HasValue(RegRoot::LocalMachine, kSettingsKey, u"cfg2") && backup != "missing")
    Row("", "no \"cfg2\": the navigator restores the backup at its next start");

  std::printf("\n");
  Row("GPS port", ToUtf8(settings.portName));
  Row("Baud rate", std::to_string(settings.baudRate));
  for (int i = 0; i < settings.folderCount; ++i)
    Row(i == 0 ? "Search folders" : "", Format("%d. %s", i + 1, ToUtf8(settings.folders[i]).c_str()));
  if (settings.folderCount == 0) Row("Search folders", "(none)");
  // A lone backslash is the one value that gets no extra line; any other text is shown as fixed by
  // the device.
  if (settings.deviceFolders != u"\\") Row("", "(fixed by the device: " + ToUtf8(settings.deviceFolders) + ")");
  const WString& lan = settings.language;
  Row("Language", lan.empty() ? "English"
                              : ToUtf8(lan) + (lan == u"DEU"   ? " (German)"
                                               : lan == u"SWE" ? " (Swedish)"
                                                               : ""));
  const float hours = settings.GpsSyncHours();
  // 255 is the mark for switched off. It has an exact float form, so comparing with == is
  // reliable. Zero and positive hours get a plus sign here.
  Row("Clock sync", hours == 255.0f ? std::string("off")
                                    : std::string("on, local time = GPS time ") + (hours < 0 ? "" : "+") +
                                          ToUtf8(Settings::FormatSyncHours(hours)) + " h");
  // -1 means that no set-up time is kept, so it must be tested before the cast, which would turn
  // it into a huge second count.
  Row("Set-up time",
      settings.setupTime == -1 ? std::string("none") : TimeText(static_cast<std::uint32_t>(settings.setupTime)));
  Row("Install marker", settings.HasInstallMarker() ? "present (first start after installation)" : "absent");
  Row("Install folder", StoredText(registry, u"InsDir"));
  Row("Selected tour", ToUtf8(settings.ReadSelectedTour()));
  Row("Tour folder", StoredText(registry, u"TPath"));
  Row("Point folder", StoredText(registry, u"PPath"));
  GeoPoint destination;
  // One of the two values is enough to count as stored; both coordinates are then printed as
  // ReadDestination gives them.
  const bool hasDestination = registry.HasValue(RegRoot::LocalMachine, kSettingsKey, u"DestLon") ||
                              registry.HasValue(RegRoot::LocalMachine, kSettingsKey, u"DestLat");
  settings.ReadDestination(&destination);
  Row("Destination", hasDestination ? Format("lon %d, lat %d (1e-8 rad)", destination.lon, destination.lat)
                                    : std::string("(not stored)"));

  const RecordingInfo recording = settings.ReadRecording();
  std::printf("\n");
  // The parsed file name decides whether there is a recording, but the text shown is the raw
  // registry value.
  Row("Recording", recording.file.empty() ? std::string("none") : StoredText(registry, u"CurTour"));
  Row("  points", std::to_string(recording.counters.points));
  // The counter is printed as a point in time, not as a length of time; zero gives a dash.
  Row("  started", recording.counters.duration ? TimeText(recording.counters.duration) : std::string("-"));
  Row("  distance", std::to_string(recording.counters.distance) + " m");

  const std::vector<LegacyTour> legacy = settings.ReadLegacyTours();
  if (!legacy.empty()) {
    std::printf("\n");
    for (std::size_t i = 0; i < legacy.size(); ++i)
      Row(i == 0 ? "Legacy tours" : "", ToUtf8(legacy[i].name) + " -> " + ToUtf8(legacy[i].filename));
  }

  PrintWords(registry, words);
  return 0;
}

// Writes the key's text unchanged to standard output or a file; without a name, or with "-", it
// goes to standard output.
int Export(const Device& device, const char* file) {
  Registry registry(device.registryFile);
  const std::string text = ExportKeyText(registry, kSettingsKey);
  if (file == nullptr || std::strcmp(file, "-") == 0) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing here brings a failed write of buffered output into the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Binary mode keeps the line breaks of the text as they are. An existing file is emptied on
  // opening, before the new text is written.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the test matters: buffered bytes may reach the disk only now, and a failure
  // sets the stream's error state. A failed open is caught by the same test.
  out.close();
  if (!out) {
    std::fprintf(stderr, "quillfer-tool settings: cannot write %s\n", file);
    return 1;
  }
  return 0;
}

// Whether a line of the text opens a key ("[HKEY_LOCAL_MACHINE\..."): text
// without one sets nothing, so it is no registry text at all.
bool HasKeyLine(const std::string& text) {
  // Each round skips line breaks, tests the line start, then jumps to the next break. In
  // "REGEDIT4\r\n\r\n[HKEY_" the first test at 0 fails, the next break is at 8, and the second
  // test at 12 succeeds. Without a further break the search returns npos, which ends the loop.
  for (std::size_t at = 0; at < text.size(); at = text.find_first_of("\r\n", at)) {
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
    // Position at may equal the text's length after trailing breaks; compare allows that and finds
    // no match. A space before the bracket makes the line fail.
    if (text.compare(at, 6, "[HKEY_") == 0) return true;
  }
  return false;
}

// Reads the whole text and checks it before the registry is opened, so input that is refused
// leaves the device root untouched. Only then is the folder made, the text applied and the result
// flushed.
int Import(const Device& device, const char* file) {
  std::string text;
  if (std::strcmp(file, "-") == 0) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::error_code folder;
    // Opening a folder as a stream can succeed on Linux and then yield no text, so it is ruled out
    // first. The error_code form does not throw; a path that does not exist gives false and is
    // reported by the open below.
    if (std::filesystem::is_directory(file, folder)) {
      std::fprintf(stderr, "quillfer-tool settings: %s: is a folder, not registry text\n", file);
      return 1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quillfer-tool settings: cannot read %s\n", file);
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!HasKeyLine(text)) {
    std::fprintf(stderr, "quillfer-tool settings: %s: no registry text (no [HKEY_...] key line); nothing imported\n",
                 std::strcmp(file, "-") == 0 ? "standard input" : file);
    return 1;
  }
  std::error_code ec;
  // The error_code form keeps a failure from throwing. The outcome is not looked at here; success
  // is decided by the Flush further down.
  std::filesystem::create_directories(device.root, ec);
  Registry registry(device.registryFile);
  if (registry.Loaded() == Registry::LoadResult::Corrupt)
    std::fprintf(stderr, "quillfer-tool settings: %s was damaged and set aside\n", device.registryFile.c_str());
  // The reader takes a line only when its break lies before the text's
  // last byte; one more line break lets a file's last line count too,
  // whether it ends in CR LF, LF or nothing.
  text += "\r\n";
  ImportText(registry, text);
  // The exit code 0 depends on this Flush, not on ImportText, whose result is not used.
  if (registry.Flush() != RegStatus::Ok) {
    std::fprintf(stderr, "quillfer-tool settings: cannot write %s: %s (the registry is as it was)\n",
                 device.registryFile.c_str(), registry.LastWriteError().c_str());
    return 1;
  }
  return 0;
}

int Backup(const Device& device) {
  Registry registry(device.registryFile);
  DeviceFileSystem files(device.root, kDefaultProgramFolder, DefaultProgramDataFolder());
  // Comes before WriteBackup, which writes into the device root.
  files.EnsureDeviceRoot();
  if (FileStatus written = WriteBackup(registry, files, kBackupPath); !written) {
    std::fprintf(stderr, "quillfer-tool settings: cannot write the backup %s: %s (the last backup is kept)\n",
                 (device.root / "Quillfer").c_str(), FileErrorName(written.error));
    return 1;
  }
  // The path goes to standard output, where a script can pick it up; it is left out when the
  // device path has no host path.
  if (auto host = files.ToHostPath(kBackupPath)) std::printf("%s\n", host->c_str());
  return 0;
}

// Imports the backup and then flushes the registry. The missing and damaged cases return before
// the Flush.
int Restore(const Device& device) {
  Registry registry(device.registryFile);
  DeviceFileSystem files(device.root, kDefaultProgramFolder, DefaultProgramDataFolder());
  switch (RestoreBackup(registry, files, kBackupPath)) {
    case BackupRestore::Missing:
      std::fprintf(stderr, "quillfer-tool settings: no backup in %s\n", device.root.c_str());
      return 1;
    case BackupRestore::Damaged:
      std::fprintf(stderr, "quillfer-tool settings: the backup is damaged; nothing restored\n");
      return 1;
    case BackupRestore::Restored: break;
  }
  if (registry.Flush() != RegStatus::Ok) {
    std::fprintf(stderr, "quillfer-tool settings: cannot write %s: %s (the registry is as it was)\n",
                 device.registryFile.c_str(), registry.LastWriteError().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int SettingsMain(int argc, char** argv) {
  Device device;
  std::string oem;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Options are taken in any position, before or after the command, and when one is repeated the
    // last value wins. The value is taken as it stands, even if it begins with a dash.
    if (arg == "--device-root" || arg == "--oem") {
      if (i + 1 >= argc) return Usage(("missing value of " + arg).c_str());
      if (arg == "--oem")
        oem = argv[++i];
      else
        device.root = argv[++i];
      continue;
    }
    // The length test lets a lone "-" through as an argument, which import and export take as
    // standard input or output.
    if (arg.size() > 1 && arg[0] == '-') return Usage(("unknown option " + arg).c_str());
    args.push_back(argv[i]);
  }
  if (args.empty()) return Usage("which command: show, export, import, backup or restore?");
  // Filled in only after all arguments are read, and the registry path after that, so the path
  // follows the root finally chosen. An empty --device-root value also ends up at the default.
  if (device.root.empty()) device.root = DefaultDeviceRoot();
  device.registryFile = RegistryFileIn(device.root);

  const std::string command = args[0];
  // Each command is matched together with its number of arguments, so a known command with one too
  // many falls through to Usage and exit code 2. The text of --oem is accepted with every command
  // but handed only to Show.
  if (command == "show" && args.size() == 1) return Show(device, oem);
  if (command == "export" && args.size() <= 2) return Export(device, args.size() == 2 ? args[1] : nullptr);
  if (command == "import" && args.size() == 2) return Import(device, args[1]);
  if (command == "backup" && args.size() == 1) return Backup(device);
  if (command == "restore" && args.size() == 1) return Restore(device);
  return Usage(("wrong command or arguments: " + command).c_str());
}

}  // namespace qf::tool
