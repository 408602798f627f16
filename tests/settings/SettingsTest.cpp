/*
 * Exercises loading, adjusting, saving and restoring the program's settings against a registry
 * file in a temporary device folder. Most tests put raw values into the registry, build a Settings
 * on it, and then compare its fields, the option words and what was written back. Within a fixture
 * test the same OptionWords serves one load after another, so bits can carry over from load to
 * load. Restart tests drop the Settings first, then close or delete the registry, reopen it and
 * load again. The last test needs no device and checks OptionWords alone.
 */
#include "settings/Settings.h"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/DeviceRegistryTest.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;
constexpr char16_t kKeypadKey[] = u"CLSID\\{5B0C7E21-93A4-4F6D-8E12-6C4D0A9B7F33}";

// A Settings made here goes on writing to the registry it was given, so a test must let go of it
// before it calls registry.reset() or HardReset(). That is why the first saves of the restart
// tests stand in a block of their own.
class SettingsTest : public DeviceRegistryTest {
 protected:
  // Builds a new Settings on the current registry but on the same words object as the load before.
  // A test that wants to prove that a word came from the registry must change it first.
  std::unique_ptr<Settings> Load(WString oem = {}) {
    SettingsEnvironment environment;
    environment.oemInfo = std::move(oem);
    return std::make_unique<Settings>(*registry, files, words, environment);
  }

  // The argument type picks the overload: a number is stored as a DWORD, text as a string. Either
  // one also creates the settings key, and that alone makes the next load report the key as found.
  void Put(const char16_t* name, std::uint32_t value) { registry->SetDword(kLM, kSettingsKey, name, value); }
  void Put(const char16_t* name, WStringView text) { registry->SetString(kLM, kSettingsKey, name, text); }
  // A failed read gives nullopt and not 0, so EXPECT_FALSE(Dword(...)) means that no readable
  // number is there; a stored 0 would fail that check.
  std::optional<std::uint32_t> Dword(const char16_t* name, WStringView key = kSettingsKey, RegRoot root = kLM) {
    std::uint32_t v = 0;
    if (registry->GetDword(root, key, name, &v) != RegStatus::Ok) return std::nullopt;
    return v;
  }
  // As with Dword, a stored empty string differs from a missing one. An empty name reads the
  // unnamed default value of a key.
  std::optional<WString> Text(const char16_t* name, WStringView key = kSettingsKey, RegRoot root = kLM) {
    WString t;
    if (registry->GetString(root, key, name, &t) != RegStatus::Ok) return std::nullopt;
    return t;
  }
  OptionWords words;
};

// A first start killed after its dialogs saved (the key exists then) but
// before anything saved the folders: the next start still has the default
// search folders, not the program folder.
TEST_F(SettingsTest, FirstStartKilledAfterItsDialogsKeepsTheDefaultFolders) {
  {
    // The load itself writes "Folders", yet KeyFoundAtLoad() stays false, because it tells what
    // the load met and not what it left behind.
    auto first = Load();
    EXPECT_FALSE(first->KeyFoundAtLoad());
    first->language = u"SWE";
    first->SaveAll(false);  // the language dialog
  }
  registry.reset();  // killed: nothing more is saved
  OpenRegistry();
  // The key now exists, so a missing "Folders" would give the program folder, as
  // FoldersFallBackToTheProgramFolder shows. The value written by the first load prevents that.
  auto next = Load();
  EXPECT_TRUE(next->KeyFoundAtLoad());
  EXPECT_EQ(Folders(*next), (std::vector<WString>{u"\\My Documents\\Tessory", u"\\SD-Card"}));
  EXPECT_EQ(next->dataFolder, u"\\My Documents\\Tessory");
  EXPECT_EQ(Text(u"Folders"), WString(u"\\My Documents\\Tessory;\\SD-Card"));
}

TEST_F(SettingsTest, CleanDeviceGetsFirstStartDefaults) {
  auto s = Load();
  EXPECT_FALSE(s->KeyFoundAtLoad());
  EXPECT_EQ(s->RestoreAtLoad(), BackupRestore::Missing);
  EXPECT_EQ(s->portName, u"COM5:");
  EXPECT_EQ(s->baudRate, 4800);
  EXPECT_EQ(Folders(*s), (std::vector<WString>{u"\\My Documents\\Tessory", u"\\SD-Card"}));
  EXPECT_EQ(s->dataFolder, u"\\My Documents\\Tessory");
  EXPECT_EQ(s->poiBaseFolder, u"\\My Documents\\Tessory");
  // -1 stands for no set-up time; HasSetupTime() is false with it.
  EXPECT_EQ(s->setupTime, -1);
  EXPECT_FALSE(s->HasSetupTime());
  EXPECT_FALSE(s->HadSetupTimeAtLoad());
  // 255 hours is the value for clock setting switched off.
  EXPECT_EQ(s->GpsSyncHours(), 255.0f);
  EXPECT_FALSE(s->IsClockSyncOn());
  // The frame's initial words; averaging off.
  EXPECT_EQ(words.cfg1(), kInitialCfg1);
  // Without a key these words stay 0; the default rules for missing values apply once the key
  // exists, as the next test shows. The recording step is 100 even so, though a cfg7 stored as 0
  // would give a step of 0.
  for (OptionWord w : kAllOptionWords) {
    if (w != OptionWord::Cfg1) {
      EXPECT_EQ(words.Get(w), 0u) << ToUtf8(OptionWordName(w));
    }
  }
  EXPECT_FALSE(words.Averaging());
  EXPECT_EQ(words.RecordingStep(), 100u);
  // Of the program's key only the search folders were written (so that a
  // start after a kill does not fall back to the program folder); the
  // keypad registration was written too.
  const std::vector<RegValue> stored = registry->Values(kLM, kSettingsKey);
  // An ASSERT, since the lines below index stored[0].
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"Folders");
  EXPECT_EQ(stored[0].Text(), u"\\My Documents\\Tessory;\\SD-Card");
  const WString keypad = kKeypadKey;
  const RegRoot cr = RegRoot::ClassesRoot;
  EXPECT_EQ(Text(u"", keypad, cr), u"Yv Keypad");
  EXPECT_EQ(Dword(u"KBMode", keypad, cr), 5u);
  EXPECT_EQ(Text(u"", keypad + u"\\DefaultIcon", cr), u"\\Program Files\\Quillfer\\YvIM.dll,0");
  EXPECT_EQ(Text(u"", keypad + u"\\InprocServer32", cr), u"\\Program Files\\Quillfer\\YvIM.dll");
  EXPECT_EQ(Text(u"", keypad + u"\\IsSIPInputMethod", cr), u"1");
}

TEST_F(SettingsTest, KeyWithValuesMissingTakesTheDefaultRules) {
  // With all bits set beforehand, a bit that a default rule leaves alone shows up as 1. In cfg5
  // the upper half stays FFFF and the lower half becomes 8285, while cfg6 is replaced as a whole.
  for (OptionWord w : kAllOptionWords) words.Set(w, 0xFFFFFFFF);  // bits the rules keep
  // One unrelated value is enough to make the key exist, so the load takes the rules for missing
  // values and not those of a first start.
  Put(u"InsDir", u"\\Program Files\\Quillfer\\");
  auto s = Load();
  EXPECT_TRUE(s->KeyFoundAtLoad());
  EXPECT_EQ(Folders(*s), std::vector<WString>{u"\\Program Files\\Quillfer"});
  EXPECT_EQ(s->portName, u"COM5:");
  EXPECT_EQ(s->baudRate, 4800);
  EXPECT_EQ(s->language, u"DEU");
  EXPECT_EQ(s->GpsSyncHours(), 255.0f);

  EXPECT_EQ(words.cfg1(), 0xA3AF0010u);
  EXPECT_EQ(words.cfg4(), 0x00065D7Fu);  // 4, 5, 6 in bits 9-19; bit 10 on, bit 7 off
  EXPECT_EQ(words.cfg5(), 0xFFFF8285u);
  EXPECT_EQ(words.cfg6(), 0x28000284u);
  // From bit 9 up this word holds 0xC83F >> 9 = 100, the recording step checked below.
  EXPECT_EQ(words.cfg7(), 0x0000C83Fu);
  EXPECT_EQ(words.cfg8(), 0x56001E1Fu);
  // The low four bits are the field and the bits above them the column's number: 0x02D1 is field 1
  // with 0x2D = 45, 0x08C4 is field 4 with 0x8C = 140. The upper halves keep the ones set at the
  // start.
  const std::uint32_t columns[] = {0xFFFF02D1, 0xFFFF02D2, 0xFFFF01E3, 0xFFFF08C4, 0xFFFF01E5, 0xFFFF0000};
  for (std::size_t i = 0; i < kListColumnWords; ++i) EXPECT_EQ(words.Column(i), columns[i]) << i;
  EXPECT_EQ(words.RecordingStep(), 100u);
  // Averaging on with 5 samples and 2 km/h.
  EXPECT_TRUE(words.Averaging());
  EXPECT_EQ(words.AverageSamples(), 5);
  EXPECT_EQ(words.AverageSpeedKmh(), 2);
  EXPECT_TRUE(words.upperRowFlag && words.lowerRowFlag);
}

TEST_F(SettingsTest, FoldersFallBackToTheProgramFolder) {
  // Creates the key without "Folders", which is the case that leads to the program folder.
  Put(u"COM Port", u"COM1:");
  auto s = Load();
  EXPECT_EQ(Folders(*s), std::vector<WString>{u"\\Program Files\\Quillfer"});
}

TEST_F(SettingsTest, StoredWordsAreAdjusted) {
  // One stored word and what the load makes of it. For cfg4, bit 7 is cleared and bit 10 set, so
  // 0x80 becomes 0x400. For cfg8 a top byte of F7 is replaced by 56 while 46 stays, and the lower
  // 24 bits are kept.
  struct Case {
    OptionWord word;
    std::uint32_t stored;
    std::uint32_t loaded;
    std::uint32_t step;  // recording step after the load
  };
  // The cfg7 rows show how the step is found while the word stays as stored. The number starting
  // at bit 6 selects it: 1 gives 50 and 2 gives 25, both ignoring the 77 above, and 3 takes the 77
  // that starts at bit 9. A stored 0 gives a step of 0.
  const Case cases[] = {
      {OptionWord::Cfg4, 0x00000080, 0x00000400, 100},
      {OptionWord::Cfg4, 0x00300000, 0x00300400, 100},
      {OptionWord::Cfg6, 0x12345678, 0x28000284, 100},
      {OptionWord::Cfg6, 0x00000000, 0x28000284, 100},
      {OptionWord::Cfg7, 1u << 6 | 77u << 9, 1u << 6 | 77u << 9, 50},
      {OptionWord::Cfg7, 2u << 6 | 77u << 9, 2u << 6 | 77u << 9, 25},
      {OptionWord::Cfg7, 3u << 6 | 77u << 9 | 0x10, 3u << 6 | 77u << 9 | 0x10, 77},
      {OptionWord::Cfg7, 0, 0, 0},
      {OptionWord::Cfg8, 0xF7123456, 0x56123456, 100},
      {OptionWord::Cfg8, 0x46123456, 0x46123456, 100},
      {OptionWord::Cfg1, 0x00040000, 0x00070000, 100},  // upper row: bit 17 and 16 set
      {OptionWord::Cfg1, 0x00020001, 0x00010001, 100},  // no row: bit 17 cleared
      {OptionWord::Cfg5, 0x00000000, 0x00000000, 100},
      {OptionWord::Cfg12, 0x00000043, 0x00000043, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(OptionWordName(c.word)) + " " + std::to_string(c.stored));
    // Removes the word of the case before. The other words are then missing and take their
    // defaults, which is why the step is back at 100 right after the cfg7 row that gave 0.
    registry->DeleteKey(kLM, kSettingsKey);
    Put(OptionWordName(c.word), c.stored);
    auto s = Load();
    EXPECT_EQ(words.Get(c.word), c.loaded);
    EXPECT_EQ(words.RecordingStep(), c.step);
  }
}

TEST_F(SettingsTest, ReadsPortLanguageClockAndStaticNavigation) {
  const WString kByIdPort = u"/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0";
  struct Case {
    const char16_t* lan;
    const char16_t* expectedLan;
    const char16_t* sync;
    float hours;
    bool syncOn;
  };
  // An unknown language such as FRA becomes DEU, but an empty one stays empty. The hours are read
  // from text: a leading blank is skipped, and text that is no number gives 255, which is off. -1
  // counts as on.
  const Case cases[] = {
      {u"FRA", u"DEU", u"2.500000", 2.5f, true},
      {u"SWE", u"SWE", u"255.000000", 255.0f, false},
      {u"", u"", u" -1.000000", -1.0f, true},
      {u"DEU", u"DEU", u"garbage", 255.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.lan));
    // The key is not deleted between cases; this works because each case overwrites the same five
    // values.
    Put(u"LAN", c.lan);
    Put(u"GPSSyncTime", c.sync);
    Put(u"COM Port", kByIdPort);
    Put(u"Baudrate", 38400);
    Put(u"cfg1", 1);
    auto s = Load();
    EXPECT_EQ(s->language, c.expectedLan);
    EXPECT_EQ(s->GpsSyncHours(), c.hours);
    EXPECT_EQ(s->IsClockSyncOn(), c.syncOn);
    EXPECT_EQ(s->portName, kByIdPort);  // a device path stays whole
    EXPECT_EQ(s->baudRate, 38400);
    EXPECT_TRUE(s->Words().StaticNavigation());  // the GPS layer takes it from here (LoadGpsState)
  }
}

// A port name longer than the path limit is cut to it.
TEST_F(SettingsTest, PortNameIsCutAtThePathLimit) {
  Put(u"Baudrate", 4800);
  // 405 characters in all. The load keeps the first part, one character fewer than kPortNameChars,
  // and does not reject the name.
  Put(u"COM Port", u"/dev/" + WString(400, u'x'));
  auto s = Load();
  EXPECT_EQ(s->portName.size(), kPortNameChars - 1);
}

TEST_F(SettingsTest, SetupRequestRegistersOnceAndSaves) {
  // This value in cfg3 is the request. The load answers it by registering the .tur file type,
  // noting the time in cfg2 and saving, and it then sets cfg3 equal to cfg1 so that the request is
  // not met again.
  Put(u"cfg3", kSetupRequestValue);
  Put(u"cfg1", 0x00400005);
  Put(u"Install", 1);
  // Taken before the load and compared with what the load stores, so the fake clock must stand
  // still until it is advanced below.
  const Seconds1980 now = platform.clock.Now();
  auto s = Load();
  EXPECT_EQ(Dword(u"cfg2"), now);
  EXPECT_EQ(s->setupTime, static_cast<std::int32_t>(now));
  EXPECT_TRUE(s->HadSetupTimeAtLoad());
  EXPECT_EQ(Text(u"", u".tur", RegRoot::ClassesRoot), u"turfile");
  EXPECT_EQ(Text(u"Content Type", u".tur", RegRoot::ClassesRoot), u"map/tour");
  // 0x00400005 keeps its low bits 5, and 5 | 0x83AF0018 = 0x83AF001D. Bit 22, the pending mark, is
  // gone.
  EXPECT_EQ(words.cfg1(), 0x83AF001Du);  // (old bits 0-2) | 0x83AF0018
  EXPECT_EQ(Dword(u"cfg1"), 0x83AF001Du);
  EXPECT_EQ(Dword(u"cfg3"), 0x83AF001Du);
  EXPECT_TRUE(Text(u"GPSSyncTime"));
  EXPECT_TRUE(files.Exists(u"\\Quillfer"));

  // The next start finds cfg3 = cfg1 and does nothing.
  platform.clock.AdvanceMs(3600 * 1000);
  // Cleared so that the value checked below can only have come from the registry. The clock was
  // moved by an hour for a like reason: a second registration would change cfg2.
  words.Set(OptionWord::Cfg1, 0);
  auto again = Load();
  EXPECT_EQ(Dword(u"cfg2"), now);
  EXPECT_EQ(words.cfg1(), 0x83AF001Du);
}

TEST_F(SettingsTest, SetupRequestWithFileTypePresentOnlyClearsBit22) {
  Put(u"cfg3", kSetupRequestValue);
  Put(u"cfg1", 0x00400000);
  // The file type is there already, so the load takes the set-up as done: no time is noted, and
  // the pending bit goes from the word in memory while the registry keeps it.
  registry->SetString(RegRoot::ClassesRoot, u".tur", u"", u"turfile");
  auto s = Load();
  EXPECT_FALSE(s->HasSetupTime());
  EXPECT_EQ(words.cfg1() & kCfg1SetupPending, 0u);
  EXPECT_EQ(Dword(u"cfg1"), 0x00400000u);  // not saved
}

TEST_F(SettingsTest, ParsesAndJoinsFolders) {
  auto s = Load();
  struct Case {
    WString text;
    std::vector<WString> folders;
  };
  const WString longFolder = u"\\" + WString(200, u'x');
  // Both semicolon and comma separate. Blanks before a folder are dropped, blanks after it are
  // kept, and empty parts take no entry. A tenth folder is left out, and a folder of 201
  // characters is cut to 127 without disturbing the one after it.
  const Case cases[] = {
      {u" \\A, \\B;;\\C", {u"\\A", u"\\B", u"\\C"}},
      {u"", {}},
      {u" ;, ;", {}},
      {u"\\A ;\\B", {u"\\A ", u"\\B"}},
      {u"1;2;3;4;5;6;7;8;9;10", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
      {longFolder + u";\\B", {longFolder.substr(0, 127), u"\\B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    s->ParseFolders(c.text);
    EXPECT_EQ(Folders(*s), c.folders);
    // The same Settings parses one case after another, so entries past the new list must be
    // emptied or folders of a longer list would remain.
    for (std::size_t i = c.folders.size(); i < kMaxFolders; ++i) EXPECT_TRUE(s->folders[i].empty());
  }
  s->ParseFolders(u"\\A;\\B;\\C");
  // Joining stops at the first empty entry. With entry 2 empty, \D in entry 3 is not written, so a
  // list must have no gaps.
  s->folders[2].clear();
  s->folders[3] = u"\\D";  // after the first empty entry: not joined
  EXPECT_EQ(s->JoinFolders(), u"\\A;\\B");
}

TEST_F(SettingsTest, NamedDeviceHasFixedFoldersAndRemovesItsInstaller) {
  ASSERT_TRUE(files.CreateFolder(u"\\Brisko SD Card"));
  ASSERT_TRUE(files.CreateFolder(u"\\Brisko SD Card\\YvBrisko"));
  // The unnamed stream closes at the end of the statement, so the file is complete before the load
  // looks for it. The file put into YvBrisko shows that a folder with contents is removed too.
  std::ofstream(dir / "device" / "Brisko SD Card" / "-installer.exe") << "x";
  std::ofstream(dir / "device" / "Brisko SD Card" / "YvBrisko" / "a.dll") << "x";
  Put(u"Folders", u"\\Elsewhere");
  // The device is known by the start of its OEM text, so the added " 2.1" does not matter. Its
  // fixed folders win over the stored "Folders".
  auto s = Load(u"N_HH_BRISKO 2.1");
  EXPECT_EQ(Folders(*s), (std::vector<WString>{u"\\Brisko SD Card\\Quillfer", u"\\Brisko\\Quillfer"}));
  EXPECT_EQ(s->dataFolder, u"\\Brisko SD Card\\Quillfer");
  EXPECT_FALSE(files.Exists(u"\\Brisko SD Card\\-installer.exe"));
  EXPECT_FALSE(files.Exists(u"\\Brisko SD Card\\YvBrisko"));

  // Without the installer the folder stays; another device keeps "Folders".
  ASSERT_TRUE(files.CreateFolder(u"\\Brisko SD Card\\YvBrisko"));
  auto again = Load(u"N_HH_BRISKO");
  EXPECT_TRUE(files.Exists(u"\\Brisko SD Card\\YvBrisko"));
  // One letter short, so it is another device. That it still finds \Elsewhere shows that the loads
  // before it left the stored value alone.
  auto other = Load(u"N_HH_BRISK");
  EXPECT_EQ(Folders(*other), std::vector<WString>{u"\\Elsewhere"});
}

TEST_F(SettingsTest, SavesWriteTheirValues) {
  auto s = Load();
  s->SetGpsSyncHours(2.5f);
  s->language = u"SWE";
  words.Set(OptionWord::Cfg1, 0x11);
  words.Set(OptionWord::Cfg4, 0x44);
  words.Set(OptionWord::Cfg8, 0x88);
  // With false the values go to the registry but no backup file is written, hence the check for
  // \Quillfer below.
  s->SaveAll(false);
  EXPECT_EQ(Text(u"GPSSyncTime"), u"2.500000");
  EXPECT_EQ(Text(u"LAN"), u"SWE");
  EXPECT_EQ(Dword(u"cfg1"), 0x11u);
  // cfg3 is saved as a copy of cfg1; equal words tell the next start that no set-up is requested.
  EXPECT_EQ(Dword(u"cfg3"), 0x11u);
  EXPECT_EQ(Dword(u"cfg4"), 0x44u);
  EXPECT_EQ(Dword(u"cfg8"), 0x88u);
  EXPECT_FALSE(Dword(u"cfg10"));
  EXPECT_FALSE(Text(u"SelTour"));  // no source: left alone
  EXPECT_FALSE(files.Exists(u"\\Quillfer"));

  // The texts are fetched through these functions when saving. The last one is left null, so
  // SaveAll has to cope with a source that is not set.
  s->SetSources(
      {[] { return WString(u"My Tour"); }, [] { return WString(u"\\T"); }, [] { return WString(u"\\P"); }, nullptr});
  s->SaveAll(true);
  EXPECT_EQ(Text(u"SelTour"), u"My Tour");
  EXPECT_EQ(Text(u"TPath"), u"\\T");
  EXPECT_EQ(Text(u"PPath"), u"\\P");
  EXPECT_TRUE(files.Exists(u"\\Quillfer"));

  s->portName = u"COM2:";
  s->baudRate = 9600;
  s->SaveGpsPort();
  EXPECT_EQ(Text(u"COM Port"), u"COM2:");
  EXPECT_EQ(Dword(u"Baudrate"), 9600u);

  s->ParseFolders(u"\\A;\\B");
  s->SaveFolders();
  EXPECT_EQ(Text(u"Folders"), u"\\A;\\B");

  // 0xABCD0125 marks the parts to be kept: the upper half must survive, and 0x125 is field 5 with
  // the number 0x12.
  for (std::size_t i = 0; i < kListColumnWords; ++i) words.SetColumn(i, 0xABCD0000 | 0x0125);
  // Stored as number << 4 | field: 140 is 0x8C, giving 0x8C4 in cfg10, and 30 is 0x1E, giving
  // 0x1E3 in cfg11.
  const ListColumn columns[] = {{4, 140}, {3, 30}};
  s->SaveColumns(columns);
  EXPECT_EQ(Dword(u"cfg10"), 0xABCD08C4u);
  EXPECT_EQ(Dword(u"cfg11"), 0xABCD01E3u);
  EXPECT_FALSE(Dword(u"cfg12"));
  // Words past the list lose their field but keep the number 0x12. They change in memory only, as
  // the missing cfg12 above shows.
  EXPECT_EQ(words.Column(2), 0xABCD0120u);  // beyond the list: field 0
  EXPECT_EQ(words.Column(5), 0xABCD0120u);
}

TEST_F(SettingsTest, RecordingPathsAndLegacyEntries) {
  auto s = Load();
  EXPECT_EQ(s->ReadRecording().file, u"");

  const RecordingCounters counters{25, 900000, 1234};
  // The .TUR ending is dropped from the stored path. The dot in the folder v1.2 must not be taken
  // for the start of an ending, which the second save, without .TUR, checks.
  s->SaveRecording(u"\\Tours\\v1.2\\Track.TUR", &counters);
  RecordingInfo info = s->ReadRecording();
  EXPECT_EQ(info.file, u"\\Tours\\v1.2\\Track");
  EXPECT_EQ(info.counters.points, 25u);
  EXPECT_EQ(info.counters.duration, 900000u);
  EXPECT_EQ(info.counters.distance, 1234u);
  EXPECT_TRUE(files.Exists(u"\\Quillfer"));
  // Null counters are saved as zeros; the 25 points of the save before do not remain.
  s->SaveRecording(u"\\Tours\\v1.2\\Track", nullptr);
  EXPECT_EQ(s->ReadRecording().file, u"\\Tours\\v1.2\\Track");
  EXPECT_EQ(Dword(u"TourPoint"), 0u);

  // A path that is not stored leaves the caller's string as it was, so the caller sets the default
  // before the call.
  WString tourPath = u"kept", pointPath = u"kept";
  s->ReadPaths(&tourPath, &pointPath);
  EXPECT_EQ(tourPath, u"kept");
  Put(u"TPath", u"\\Tours");
  s->ReadPaths(&tourPath, &pointPath);
  EXPECT_EQ(tourPath, u"\\Tours");
  EXPECT_EQ(pointPath, u"kept");

  EXPECT_EQ(s->ReadSelectedTour(), u"Tour Innenstadt");
  GeoPoint destination{1, 2};
  // A DWORD has no sign: -5 is stored as 0xFFFFFFFB and must come back as -5. The other coordinate
  // is not stored and keeps the caller's 1.
  Put(u"DestLat", static_cast<std::uint32_t>(-5));
  s->ReadDestination(&destination);
  EXPECT_EQ(destination, (GeoPoint{1, -5}));

  const WString tours = WString(kSettingsKey) + u"\\Tour";
  registry->SetString(kLM, tours + u"\\Alpha", u"Filename", u"\\a.TUR");
  registry->SetString(kLM, tours + u"\\Alpha", u"Date", u"01.02.2009 and more than twenty");
  registry->SetDword(kLM, tours + u"\\Alpha", u"Visible", 1);
  registry->SetDword(kLM, tours + u"\\Alpha", u"Colour", 0xFF);
  // Beta has no date, colour or visible mark; a missing mark reads as not visible.
  registry->SetString(kLM, tours + u"\\Beta", u"Filename", u"\\b.TUR");
  registry->CreateKey(kLM, WString(kSettingsKey) + u"\\Map\\M");
  const std::vector<LegacyTour> legacy = s->ReadLegacyTours();
  ASSERT_EQ(legacy.size(), 2u);
  EXPECT_EQ(legacy[0].name, u"Alpha");
  EXPECT_EQ(legacy[0].filename, u"\\a.TUR");
  EXPECT_EQ(legacy[0].date, u"01.02.2009 and more");  // 19 characters
  EXPECT_EQ(legacy[0].visible, 1u);
  EXPECT_EQ(legacy[0].colour, 0xFFu);
  EXPECT_EQ(legacy[1].name, u"Beta");
  EXPECT_FALSE(legacy[1].visible);

  s->DeleteLegacyEntry(u"Tour\\");  // would be every entry: refused
  // The bare group name is refused as well. Deletion needs an entry below the group, such as
  // Tour\Alpha.
  s->DeleteLegacyEntry(u"Tour");
  EXPECT_EQ(s->ReadLegacyTours().size(), 2u);
  s->DeleteLegacyEntry(u"Tour\\Alpha");
  s->DeleteLegacyEntry(u"Map\\M");
  ASSERT_EQ(s->ReadLegacyTours().size(), 1u);
  EXPECT_EQ(s->ReadLegacyTours()[0].name, u"Beta");
  EXPECT_FALSE(registry->KeyExists(kLM, WString(kSettingsKey) + u"\\Map\\M"));
}

TEST_F(SettingsTest, RegistrationsAndMarkers) {
  auto s = Load();
  s->RegisterTodayItem();
  EXPECT_EQ(registry->SubkeyNames(kLM, u"Software\\Microsoft\\Today\\Items"), std::vector<WString>{u"\"Quillfer\""});
  // The quotation marks belong to the name of the key itself.
  const WString item = u"Software\\Microsoft\\Today\\Items\\\"Quillfer\"";
  EXPECT_EQ(Text(u"DLL", item), u"\\Windows\\ZubToday.dll");
  EXPECT_EQ(Dword(u"Type", item), 4u);
  EXPECT_EQ(Dword(u"Enabled", item), 1u);
  EXPECT_EQ(Dword(u"Options", item), 0u);

  EXPECT_FALSE(s->HasInstallMarker());
  // An empty string is enough: the marker counts by being there, not by its value.
  Put(u"Install", u"");
  EXPECT_TRUE(s->HasInstallMarker());
  s->ClearInstallMarker();
  EXPECT_FALSE(s->HasInstallMarker());
}

TEST_F(SettingsTest, HardResetRestoresEveryValueFromTheBackup) {
  {
    auto s = Load();
    s->portName = u"COM7:";
    s->baudRate = 57600;
    s->SaveGpsPort();
    s->ParseFolders(u"\\My Documents\\Caches;\\Storage Card\\Tours");
    s->SaveFolders();
    const RecordingCounters counters{3, 4, 5};
    s->SaveRecording(u"\\Storage Card\\Tours\\track.TUR", &counters);
    Put(u"InsDir", u"\\Program Files\\Quillfer\\");
    // Neither this value nor InsDir is written by a Settings call here. They must return all the
    // same, since the backup holds what the key contains and not just the known settings.
    registry->SetBinary(kLM, kSettingsKey, u"blob", std::vector<std::uint8_t>{0, 1, 0xFE});
    registry->SetString(kLM, WString(kSettingsKey) + u"\\Tour\\Alpha", u"Filename", u"\\a.TUR");
    words.Set(OptionWord::Cfg7, 0x1234);
    s->language = u"SWE";
    s->SetGpsSyncHours(1.0f);
    // Has to come last, so that the backup written here includes the values put directly into the
    // registry above.
    s->SaveAll(true);
  }
  const std::vector<RegValue> before = registry->Values(kLM, kSettingsKey);
  const std::string text = ExportKeyText(*registry, kSettingsKey);

  HardReset();
  ASSERT_FALSE(registry->KeyExists(kLM, kSettingsKey));
  // New words, because the fixture's still hold 0x1234 and would hide a cfg7 that was not
  // restored.
  OptionWords fresh;
  Settings s(*registry, files, fresh, {});
  EXPECT_EQ(s.RestoreAtLoad(), BackupRestore::Restored);
  // Equal values also mean that the load after the restore changed none of them.
  EXPECT_EQ(registry->Values(kLM, kSettingsKey), before);
  EXPECT_EQ(ExportKeyText(*registry, kSettingsKey), text);
  EXPECT_EQ(s.portName, u"COM7:");
  EXPECT_EQ(s.baudRate, 57600);
  EXPECT_EQ(s.folders[1], u"\\Storage Card\\Tours");
  EXPECT_EQ(s.language, u"SWE");
  EXPECT_EQ(fresh.cfg7(), 0x1234u);
  EXPECT_EQ(s.ReadRecording().file, u"\\Storage Card\\Tours\\track");

  // The restore reached the file: it survives reopening.
  registry.reset();
  OpenRegistry();
  EXPECT_EQ(registry->Values(kLM, kSettingsKey), before);
}

TEST_F(SettingsTest, DamagedBackupIsIgnored) {
  {
    auto s = Load();
    s->portName = u"COM7:";
    s->SaveGpsPort();
    s->SaveAll(true);
  }
  const auto backup = dir / "device" / "Quillfer";
  std::fstream f(backup, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(20);
  char c = 0;
  f.get(c);
  // A stream must be repositioned between reading and writing, and the read moved it on by one.
  // The XOR flips a single bit, so the byte is sure to differ.
  f.seekp(20);
  f.put(static_cast<char>(c ^ 0x20));
  // Brings the changed byte to the file before the load reads the backup.
  f.close();

  HardReset();
  auto s = Load();
  EXPECT_EQ(s->RestoreAtLoad(), BackupRestore::Damaged);
  // Nothing of a damaged backup reaches the registry, so this is a first start with the default
  // port and not COM7.
  EXPECT_FALSE(s->KeyFoundAtLoad());
  EXPECT_EQ(s->portName, u"COM5:");
}

// The parser's half (cfg5, cfg6, the clock offset) is the GPS layer's
// SettingsNmeaSource, tested with the GPS port.
TEST_F(SettingsTest, FormatSettingsFollowTheWords) {
  auto s = Load();
  words.Set(OptionWord::Cfg1, kCfg1Imperial);
  words.Set(OptionWord::Cfg4, kCfg4Dms);
  // From here on the shared format settings read the fixture's words. Fixed settings must be set
  // before the test ends, or they would go on following words that are gone.
  s->PublishParserSettings();
  EXPECT_EQ(UnitsOf(CurrentFormatSettings()), DistanceUnits::kImperial);
  EXPECT_EQ(CoordFormatOf(CurrentFormatSettings()), CoordFormat::kDms);
  // Later changes of the words show without another publication; the
  // language's east letter is kept apart from them.
  SetFormatEastLetter(u'O');
  words.Set(OptionWord::Cfg1, kCfg1Nautical);
  words.Set(OptionWord::Cfg4, kCfg4DecimalDegrees);
  EXPECT_EQ(UnitsOf(CurrentFormatSettings()), DistanceUnits::kNautical);
  EXPECT_EQ(ToUtf8(FormatLongitude(83991276, 3)), "48.123457°O");
  // Fixed settings end the following.
  SetFormatSettings({});
  words.Set(OptionWord::Cfg1, kCfg1Imperial);
  EXPECT_EQ(UnitsOf(CurrentFormatSettings()), DistanceUnits::kMetric);
}

TEST(OptionWordsTest, KeyMapLastEntryWins) {
  OptionWords w;
  EXPECT_EQ(w.keyMap.Lookup(0x83), -1);
  w.keyMap.Add(0x83, 1);
  w.keyMap.Add(0x84, 2);
  w.keyMap.Add(0x83, 16);
  EXPECT_EQ(w.keyMap.Lookup(0x83), 16);
  EXPECT_EQ(w.keyMap.Lookup(0x84), 2);
  EXPECT_EQ(w.keyMap.Lookup(0x85), -1);
  // The lookup must compare the whole number: cut to a byte, 0x183 would match 0x83.
  EXPECT_EQ(w.keyMap.Lookup(0x183), -1);
  // The three Adds above, the repeated 0x83 included, and these thirteen make sixteen entries. The
  // next Add is refused and leaves no trace in the map.
  for (int i = 3; i < 16; ++i) EXPECT_TRUE(w.keyMap.Add(static_cast<std::uint8_t>(i), 1));
  EXPECT_FALSE(w.keyMap.Add(0x99, 1));
  EXPECT_EQ(w.keyMap.Lookup(0x99), -1);
  w.keyMap.Clear();
  EXPECT_EQ(w.keyMap.Lookup(0x83), -1);

  w.SetInfoRows(false, true);
  // The mask covers bits 17 to 19. 0xA0000 is bit 19 for the lower row and bit 17, which is set as
  // soon as one row is shown; the upper row would be bit 18.
  EXPECT_EQ(w.cfg1() & 0xE0000, 0xA0000u);
  w.SetInfoRows(false, false);
  EXPECT_EQ(w.cfg1() & 0xE0000, 0u);
  w.SetLastView(5);
  w.SetOrientation(4);
  // The view starts at bit 27 and the orientation at bit 24, so setting one must leave the other
  // as it is.
  EXPECT_EQ(w.cfg4(), 5u << 27 | 4u << 24);
  EXPECT_EQ(w.LastView(), 5u);
}

}  // namespace
}  // namespace qf
