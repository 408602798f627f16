/*
 * Loads XML device configurations from a temporary device file system and checks what reaches the
 * settings target and the option words. Load applies the built-in default first and then the file
 * in the program folder, so the file can replace what the default set. A device is selected when
 * its name begins the OEM text; its elements act as they are read, and its end tag triggers the
 * saves. The target and the words outlive a Load, so a test that loads repeatedly sees earlier
 * values unless it resets them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "platform/ExpatCheck.h"
#include "platform/Registry.h"
#include "settings/DeviceConfig.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Records what the configuration asks of the settings store.
class RecordingTarget : public DeviceConfigTarget {
 public:
  void SetPortName(WStringView name) override { port = WString(name); }
  void SetBaudRate(std::int32_t b) override { baud = b; }
  WString FirstSearchFolder() const override { return firstFolder; }
  // Keeps the raw text and makes its first entry the first search folder, as later folder elements
  // would find it: "\A;\B" gives "\A". Without a separator the whole text is the first folder.
  void ParseFolders(WStringView text) override {
    folders.emplace_back(text);
    firstFolder = WString(text.substr(0, text.find_first_of(u",;")));
  }
  // The three saves write to one list, so a test can compare their order and number as well as
  // their presence.
  void SaveFolders() override { saves.push_back("folders"); }
  void SaveGpsPort() override { saves.push_back("port"); }
  void SaveAll(bool backup) override { saves.push_back(backup ? "all+backup" : "all"); }

  // Port and baud rate start at values that differ from the built-in default's COM2: and 4800, so
  // a test can tell untouched from applied.
  WString port = u"COM5:";
  std::int32_t baud = 9600;
  // A real folder, not ":na", so folder elements are ignored unless a test sets ":na" first.
  WString firstFolder = u"\\My Documents\\Tessory";
  std::vector<WString> folders;
  std::vector<std::string> saves;
};

// The saves made when one selected device ends. The comparison covers the whole list, so a second
// selected device or a changed order shows as a difference.
const std::vector<std::string> kDeviceEndSaves = {"folders", "port", "all+backup"};

// Gives each test its own device root, program and host folder, along with a fresh target and
// fresh option words. WriteConfig puts the file in place and Load then runs the configuration
// against them.
class DeviceConfigTest : public ::testing::Test {
 protected:
  DeviceConfigTest() : files(tmp / "root", kDefaultProgramFolder, tmp / "program", tmp / "host") {
    fs::create_directories(tmp / "root");
    fs::create_directories(tmp / "program");
    fs::create_directories(tmp / "host");
  }

  // Binary mode keeps the \r\n pairs and stray bytes exactly as written. The temporary stream
  // closes at the end of its statement, so the text is on disk before a Load reads it.
  void WriteHost(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void WriteConfig(const std::string& text, const char* name = "thisdev.xml") {
    WriteHost(tmp / "program" / name, text);
  }
  // A file with one device entry.
  static std::string Device(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<devices>\r\n<device name=\"" + name + "\">\r\n" + body +
           "\r\n</device>\r\n</devices>\r\n";
  }
  // Loads (built-in default, then the file) on a device with this OEM text.
  void Load(const WString& oem) {
    // The configuration lives only for this call, so its cut count and parse result are copied
    // into the fixture, while target and words keep what it applied.
    DeviceConfig config(target, words, oem, files);
    config.Load();
    cutCount = config.cutCount();
    last = config.LastParse();
  }

  // Must be declared before files, whose constructor takes paths inside it; members are
  // initialised in declaration order.
  testing::TempDir tmp;
  DeviceFileSystem files;
  RecordingTarget target;
  OptionWords words;
  std::uint32_t cutCount = 0;
  DeviceConfigParse last;
};

// Expat can also be built to hand out 16-bit characters, and code that takes its strings as char
// text would then misread names and values.
TEST(ExpatTest, LinkedLibraryIsTheUtf8Build) { EXPECT_TRUE(ExpatIsUtf8()); }

TEST_F(DeviceConfigTest, BuiltInDefaultAppliesOnTheNamedDeviceAndIsSaved) {
  // A value other than the expected 30, so the check below proves that the default wrote the
  // field.
  words.device.lcdMin = 7;
  Load(u"N_HH_BRISKO PNA 4.3");
  EXPECT_EQ(target.port, u"COM2:");
  EXPECT_EQ(target.baud, 4800);
  EXPECT_TRUE(words.BluetoothExternal());
  EXPECT_EQ(words.device.lcdCap, -1);
  EXPECT_EQ(words.device.lcdMin, 30);
  ASSERT_EQ(words.keyMap.Count(), 4u);
  const struct { int key, action; } kButtons[] = {{0x83, 1}, {0x84, 2}, {0x85, 16}, {0x86, 14}};
  for (const auto& b : kButtons) EXPECT_EQ(words.keyMap.Lookup(b.key), b.action) << b.key;
  // Lookup answers -1 for a key that has no pair.
  EXPECT_EQ(words.keyMap.Lookup(0x87), -1);
  EXPECT_EQ(target.saves, kDeviceEndSaves);
  EXPECT_TRUE(target.folders.empty());
}

TEST_F(DeviceConfigTest, NamedDeviceDefaultPersistsInTheRegistry) {
  testing::FakePlatform platform;
  Registry registry;
  platform.Install(&files, &registry);
  const WString oem = u"N_HH_BRISKO";
  OptionWords settingsWords;
  {
    // The inner scope ends the first settings object before the second one starts. The second has
    // its own option words, so its values can only come from the registry.
    Settings settings(registry, files, settingsWords, SettingsEnvironment{oem, {}, false});
    SettingsConfigTarget settingsTarget(settings);
    DeviceConfig(settingsTarget, settingsWords, oem, files).Load();
  }
  // A later start reads what the configuration saved.
  OptionWords next;
  Settings settings(registry, files, next, SettingsEnvironment{oem, {}, false});
  EXPECT_EQ(settings.portName, u"COM2:");
  EXPECT_EQ(settings.baudRate, 4800);
  EXPECT_TRUE(next.BluetoothExternal());
}

TEST_F(DeviceConfigTest, BuiltInDefaultStopsAtItsStrayEndTag) {
  DeviceConfig config(target, words, u"N_HH_BRISKO", files);
  // Parses the built-in text alone, without looking for a file. The parse ends in an error, yet
  // the device had already ended, so its values and saves stand.
  const DeviceConfigParse& parse = config.ParseDefault();
  EXPECT_FALSE(parse.wellFormed);
  EXPECT_EQ(parse.line, 16u);  // "</xml>", after everything was applied
  EXPECT_FALSE(parse.errorText.empty());
  EXPECT_EQ(target.saves, kDeviceEndSaves);
  // The size includes the closing NUL: 402 characters of text and one terminator.
  EXPECT_EQ(DeviceConfig::DefaultText().size(), 403u);
  EXPECT_EQ(DeviceConfig::DefaultText().back(), '\0');
}

TEST_F(DeviceConfigTest, OtherDeviceWithoutFileChangesNothing) {
  Load(u"ACME Pocket 5");
  EXPECT_EQ(target.port, u"COM5:");
  EXPECT_EQ(target.baud, 9600);
  EXPECT_EQ(words.cfg4(), 0u);
  EXPECT_EQ(words.keyMap.Count(), 0u);
  EXPECT_EQ(words.device.lcdCap, 0);
  EXPECT_TRUE(target.saves.empty());
}

TEST_F(DeviceConfigTest, DeviceNameMustBeginTheOemText) {
  const struct {
    const char16_t* oem;
    const char* name;
    bool applies;
  } kCases[] = {
      {u"ACME Pocket 5", "ACME Pocket 5", true}, {u"ACME Pocket 5", "ACME", true},
      {u"ACME", "ACME Pocket", false},                                        // longer than the OEM text
      {u"ACME Pocket", "acme", false},                                        // the name compares exactly
      {u"ACME Pocket", "Pocket", false},         {u"ACME Pocket", "", true},  // an empty name begins every text
  };
  for (const auto& c : kCases) {
    // The target is reused by all cases; without the reset, a port applied by one case would still
    // be there in the next.
    target = RecordingTarget{};
    WriteConfig(Device(c.name, "<gps port=\"COM7:\" baudrate=\"38400\">1</gps>"));
    Load(c.oem);
    // Compares two truth values, so a device that applies when it should not fails just like one
    // that does not apply when it should.
    EXPECT_EQ(target.port == u"COM7:", c.applies) << c.name;
    EXPECT_EQ(target.saves == kDeviceEndSaves, c.applies) << c.name;
  }
}

TEST_F(DeviceConfigTest, EveryElementOfASelectedDevice) {
  // The source of the library copy: the dll element with c="1" names it by its device path, and
  // the copy is expected in the root folder.
  WriteHost(tmp / "root/Windows/bl.dll", "library");
  // Element and attribute names are in mixed case and the gps attributes in reverse order, since
  // neither may matter. Numbers appear both as decimal and as 0x hexadecimal.
  WriteConfig(Device("ACME",
                     "  <GPS BaudRate=\"57600\" Port=\"COM8:\">1</GPS>\r\n"
                     "  <folder>\\Storage Card\\Geo;\\My Documents\\Geo</folder>\r\n"
                     "  <lcd cap=\"3\">\r\n"
                     "    <min>12</min>\r\n"
                     "    <io r=\"4660\">0x1F</io>\r\n"
                     "    <dll func=\"SetLevel\">   BlSetLevel</dll>\r\n"
                     "    <dll c=\"1\">\\Windows\\bl.dll</dll>\r\n"
                     "  </lcd>\r\n"
                     "  <Buttons>\r\n"
                     "    <button action=\"3\">131</button>\r\n"
                     "    <button action=\"4\">0x84</button>\r\n"
                     "    <button action=\"5\">0x83</button>\r\n"
                     "  </Buttons>"));
  target.firstFolder = u":na";
  Load(u"ACME Pocket");
  EXPECT_EQ(target.port, u"COM8:");
  EXPECT_EQ(target.baud, 57600);
  EXPECT_TRUE(words.BluetoothExternal());
  EXPECT_EQ(target.folders, std::vector<WString>{u"\\Storage Card\\Geo;\\My Documents\\Geo"});
  EXPECT_EQ(words.device.lcdCap, 3);
  EXPECT_EQ(words.device.lcdMin, 12);
  EXPECT_EQ(words.device.lcdIoRegister, 4660u);
  EXPECT_EQ(words.device.lcdIoValue, 0x1Fu);
  // The spaces before the function name are dropped.
  EXPECT_EQ(words.device.lcdFunction, u"BlSetLevel");
  EXPECT_TRUE(fs::exists(tmp / "root/bl.dll"));
  // "131" and "0x83" are the same key; the last pair wins.
  EXPECT_EQ(words.keyMap.Count(), 3u);
  EXPECT_EQ(words.keyMap.Lookup(0x83), 5);
  EXPECT_EQ(words.keyMap.Lookup(0x84), 4);
  EXPECT_EQ(target.saves, kDeviceEndSaves);
  EXPECT_TRUE(last.wellFormed);
  EXPECT_EQ(cutCount, 0u);
}

TEST_F(DeviceConfigTest, GpsTextSetsOrClearsTheExternalReceiverOption) {
  // Line breaks aside, the first character decides: "10" switches the option on, while a leading
  // space or tab leaves it off. An empty element also switches it off.
  const struct {
    const char* text;
    bool on;
  } kCases[] = {{"1", true},        {"0", false}, {"", false},  {"\r\n1", true},
                {"\r\n\t1", false}, {"10", true}, {" 1", false}};
  for (const auto& c : kCases) {
    // Starts from the opposite of the expected value, so the result must come from the element and
    // not from the case before.
    words.SetBluetoothExternal(!c.on);
    WriteConfig(Device("ACME", std::string("<gps port=\"COM1:\" baudrate=\"4800\">") + c.text + "</gps>"));
    Load(u"ACME");
    EXPECT_EQ(words.BluetoothExternal(), c.on) << '"' << c.text << '"';
  }
}

TEST_F(DeviceConfigTest, FolderAppliesOnlyOverNaOrAfterAnEarlierFolder) {
  // With a real first folder both elements are ignored. With ":na" the first one applies, the
  // recorded first folder becomes "\A", and the second must apply all the same.
  const std::string file = Device("ACME", "<folder>\\A;\\B</folder><folder>\\C</folder>");
  WriteConfig(file);
  target.firstFolder = u"\\My Documents\\Tessory";
  Load(u"ACME");
  EXPECT_TRUE(target.folders.empty());

  target.firstFolder = u":na";
  Load(u"ACME");
  // The second applies although the first changed the first folder.
  EXPECT_EQ(target.folders, (std::vector<WString>{u"\\A;\\B", u"\\C"}));
}

TEST_F(DeviceConfigTest, ElementsOutsideASelectedDeviceAreIgnored) {
  // The same kinds of element stand before, inside and after devices that are not selected. Only
  // key 0x91 belongs to ACME, so it is the only pair that may arrive.
  WriteConfig(
      "<devices>\r\n"
      "<gps port=\"COM9:\" baudrate=\"1200\">1</gps>\r\n"
      "<button action=\"9\">0x90</button>\r\n"
      "<device name=\"Other\"><gps port=\"COM9:\" baudrate=\"1200\">1</gps>"
      "<lcd cap=\"5\"><min>99</min></lcd><button action=\"9\">0x90</button></device>\r\n"
      "<device name=\"ACME\"><button action=\"7\">0x91</button></device>\r\n"
      "<lcd cap=\"5\"/><button action=\"9\">0x92</button>\r\n"
      "</devices>\r\n");
  Load(u"ACME Pocket");
  EXPECT_EQ(target.port, u"COM5:");
  EXPECT_FALSE(words.BluetoothExternal());
  EXPECT_EQ(words.device.lcdCap, 0);
  EXPECT_EQ(words.device.lcdMin, 0);
  EXPECT_EQ(words.keyMap.Count(), 1u);
  EXPECT_EQ(words.keyMap.Lookup(0x91), 7);
  // One set of saves: the end of the unselected device must not save.
  EXPECT_EQ(target.saves, kDeviceEndSaves);
}

TEST_F(DeviceConfigTest, EachSelectedDeviceEmptiesTheKeyMapAndSaves) {
  // On the named device the default's four buttons come first; the file's
  // entry replaces them.
  WriteConfig(Device("N_HH_BRISKO", "<button action=\"8\">0xC1</button>"));
  Load(u"N_HH_BRISKO");
  EXPECT_EQ(words.keyMap.Count(), 1u);
  EXPECT_EQ(words.keyMap.Lookup(0xC1), 8);
  EXPECT_EQ(words.keyMap.Lookup(0x83), -1);
  // One set for the built-in device and one for the file's device, three saves each, makes six.
  EXPECT_EQ(target.saves.size(), 2 * kDeviceEndSaves.size());
}

TEST_F(DeviceConfigTest, KeyMapKeepsSixteenPairs) {
  std::string buttons;
  // Twenty pairs with keys from 0xA0 and actions from 1. The sixteenth, key 0xAF with action 16,
  // still fits; the next four are dropped, and each adds one to the cut count.
  for (int i = 0; i < 20; ++i)
    buttons += "<button action=\"" + std::to_string(i + 1) + "\">" + std::to_string(0xA0 + i) + "</button>";
  WriteConfig(Device("ACME", buttons));
  Load(u"ACME");
  EXPECT_EQ(words.keyMap.Count(), KeyMap::kCapacity);
  EXPECT_EQ(words.keyMap.Lookup(0xA0 + 15), 16);
  EXPECT_EQ(words.keyMap.Lookup(0xA0 + 16), -1);
  EXPECT_EQ(cutCount, 4u);
}

TEST_F(DeviceConfigTest, MalformedFileKeepsWhatWasAppliedBeforeTheError) {
  WriteConfig(Device("ACME", "<gps port=\"COM4:\" baudrate=\"19200\">1</gps>\r\n<lcd cap=\"2\"><min>5</mix></lcd>"));
  Load(u"ACME");
  EXPECT_EQ(target.port, u"COM4:");
  EXPECT_TRUE(words.BluetoothExternal());
  EXPECT_EQ(words.device.lcdCap, 2);
  EXPECT_FALSE(last.wellFormed);
  EXPECT_EQ(last.line, 5u);
  EXPECT_TRUE(target.saves.empty());  // the device never ended

  // Bytes that are no XML, a selected device that never ends, an empty file and an undefined
  // entity. The files do open, so opened stays true while the parse fails, and nothing is saved.
  for (const std::string& bad : {std::string("\xff\xfe<<<"), std::string("<devices><device name=\"ACME\">"),
                                 std::string(""), std::string("<a>&undefined;</a>")}) {
    target = RecordingTarget{};
    WriteConfig(bad);
    Load(u"ACME");
    EXPECT_TRUE(last.opened);
    EXPECT_FALSE(last.wellFormed);
    EXPECT_TRUE(target.saves.empty());
  }
}

TEST_F(DeviceConfigTest, DevcfgIsTheFallbackForThisdev) {
  WriteConfig(Device("ACME", "<gps port=\"COM3:\" baudrate=\"4800\"/>"), "devcfg.xml");
  Load(u"ACME");
  EXPECT_EQ(target.port, u"COM3:");

  // devcfg.xml is still in place, so COM6: shows that thisdev.xml wins when both exist.
  WriteConfig(Device("ACME", "<gps port=\"COM6:\" baudrate=\"4800\"/>"), "thisdev.xml");
  Load(u"ACME");
  EXPECT_EQ(target.port, u"COM6:");
}

TEST_F(DeviceConfigTest, TextsAndBlocksAcrossTheBlockSize) {
  // The button's text straddles the first block end; the gps element lies
  // wholly in the second block.
  std::string head = "<devices><device name=\"ACME\"><!--";
  const std::string buttonOpen = "--><button action=\"6\">";
  // Pads the comment so that the button's start tag ends two bytes before the block end. The first
  // block then closes with "0x" and the second opens with "9A"; the key is right only if both
  // pieces are joined.
  head += std::string(DeviceConfig::kBlockSize - head.size() - buttonOpen.size() - 2, 'x');
  const std::string file =
      head + buttonOpen + "0x9A</button><gps port=\"COM2:\" baudrate=\"9600\">1</gps></device></devices>";
  WriteConfig(file);
  DeviceConfig config(target, words, u"ACME", files);
  // Parses the file alone, so the values and the file size come from this file and not from the
  // built-in default.
  config.ParseFile(config.ConfigFilePath());
  EXPECT_EQ(config.fileSize(), file.size());
  EXPECT_TRUE(config.LastParse().wellFormed);
  EXPECT_EQ(words.keyMap.Lookup(0x9A), 6);
  EXPECT_EQ(target.port, u"COM2:");
  EXPECT_TRUE(config.gpsSeen());
}

TEST_F(DeviceConfigTest, LongValuesAreCutToTheirFields) {
  const std::string longPort(300, 'P');
  const std::string longName(1000, 'f');
  // Three times the longest text run, so the folder text overflows even when the parser delivers
  // it in several pieces.
  const std::string hugeText(3 * DeviceConfig::kMaxTextRun, 'g');
  WriteConfig(Device("ACME", "<gps port=\"" + longPort + "\" baudrate=\"99999999999\"/><lcd><dll func=\"x\">" +
                                 longName + "</dll></lcd><folder>" + hugeText + "</folder>"));
  target.firstFolder = u":na";
  Load(u"ACME");
  EXPECT_EQ(target.port, WString(kConfigPortNameChars, u'P'));
  EXPECT_EQ(words.device.lcdFunction, WString(kConfigTextChars, u'f'));
  ASSERT_EQ(target.folders.size(), 1u);
  EXPECT_EQ(target.folders[0].size(), DeviceConfig::kMaxTextRun);
  // Matches the three shortened texts: port name, function name and folder list.
  EXPECT_EQ(cutCount, 3u);
}

TEST_F(DeviceConfigTest, LayoutLinesAreSkippedAndEachTextLineReplacesTheLast) {
  // A line that begins with a tab counts as layout and is skipped, while leading spaces are
  // allowed. The io value therefore stays 7 despite the later tabbed 0x10, and the function name
  // is taken from the second line.
  WriteConfig(Device("ACME",
                     "<lcd><min>\r\n\t\t40\r\n</min><io r=\"1\">\r\n  7\r\n\t0x10\r\n</io>"
                     "<dll func=\"f\">\r\n\t  Skipped\r\n  Taken</dll></lcd>"
                     "<button action=\"2\">\r\n\t0x80\r\n</button>"));
  Load(u"ACME");
  EXPECT_EQ(words.device.lcdMin, 0);  // its only line began with a tab
  EXPECT_EQ(words.device.lcdIoValue, 7u);
  EXPECT_EQ(words.device.lcdFunction, u"Taken");
  EXPECT_EQ(words.keyMap.Lookup(0), 2);  // the pair came without a key code
}

TEST_F(DeviceConfigTest, DllCopyStaysInTheRootFolder) {
  WriteHost(tmp / "root/Windows/a.dll", "A");
  WriteHost(tmp / "root/keep.dll", "old");
  WriteHost(tmp / "root/Windows/keep.dll", "new");
  WriteHost(tmp / "program/p.dll", "P");
  WriteHost(tmp / "host/h.dll", "H");
  // Lies beside the root, program and host folders, so only a path that climbs out of them could
  // reach it.
  WriteHost(tmp / "outside.dll", "O");
  const struct {
    const char* source;
    const char* copied;  // file expected in the root, or null
  } kCases[] = {
      {"\\Windows\\a.dll", "a.dll"},
      {"\\Program Files\\Quillfer\\p.dll", "p.dll"},
      {"/Host/h.dll", "h.dll"},
      {"\\Windows\\keep.dll", nullptr},  // the root's own file stays
      {"\\Windows\\", nullptr},
      {"\\Windows\\..", nullptr},
      {"\\Windows\\.", nullptr},
      {"..\\outside.dll", nullptr},  // the source may not climb out either
      {"\\Host\\..\\..\\outside.dll", nullptr},
      {"\\Windows\\missing.dll", nullptr},
  };
  // Lists the whole temporary folder, not just the root, so a copy that lands anywhere else in it
  // is noticed too.
  auto snapshot = [&] {
    std::set<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) all.insert(e.path());
    return all;
  };
  for (const auto& c : kCases) {
    WriteConfig(Device("ACME", std::string("<lcd><dll c=\"1\">") + c.source + "</dll></lcd>"));
    // Taken after the configuration is written, so that file is no difference. Copies from earlier
    // cases stay in the root and are part of this list.
    const auto before = snapshot();
    Load(u"ACME");
    auto after = snapshot();
    if (c.copied != nullptr) {
      // Erasing the expected copy must remove exactly one path; after that the two lists have to
      // be equal, which rules out further files.
      EXPECT_EQ(after.erase(tmp / "root" / c.copied), 1u) << c.source;
    }
    EXPECT_EQ(after, before) << c.source;
  }
  // The lists hold paths only and would miss an overwritten file, so the content is checked here.
  std::ifstream keep(tmp / "root/keep.dll");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "old");
}

}  // namespace
}  // namespace qf
