// Port discovery: the scan of the Drivers\Active keys, and the live view
// that builds those keys from a tty class folder.

#include "gps/PortList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gps/GpsPort.h"
#include "platform/ActiveDrivers.h"
#include "platform/GpsdSource.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

namespace qf {
namespace {

// Checks port discovery by comparing whole lists, order included, as Entry rows. The scan tests
// write the driver keys into a registry by hand; the live-view tests build a folder tree like the
// kernel's tty class, from which ActiveDrivers makes the entries and fills a SerialDeviceTable
// with name and device path. PortList then reads from the view as it does from a registry. The
// view remembers which table entries it wrote, so what a Refresh gives depends on the ones before
// it.
constexpr RegRoot kLM = RegRoot::LocalMachine;

struct Entry {
  WString name;
  WString key;
  std::int32_t number;
  bool operator==(const Entry&) const = default;
};

// Lets gtest print a mismatching row as text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << ToUtf8(e.name) << " [" << ToUtf8(e.key) << "] " << e.number;
}

std::vector<Entry> Entries(const PortList& list) {
  std::vector<Entry> out;
  for (int i = 0; i < static_cast<int>(list.Count()); ++i) out.push_back({list.Name(i), list.Key(i), list.Number(i)});
  return out;
}

// 1 gives Drivers\Active\01 and 10 gives Drivers\Active\10: padded to two digits, not cut to them.
WString ActiveKey(int n) { return WFormat("Drivers\\Active\\%02d", n); }

// ---------------------------------------------------------------------------
// The scan.

struct ActiveKeyValue {
  int n;
  const char16_t* name;  // null: the key has no "Name"
  const char16_t* key;
};

TEST(PortListScanTest, ListsPortNamesUpToTheFirstMissingKey) {
  // A Name written as a number instead of a string.
  constexpr const char16_t* kDword = u"<dword>";
  constexpr const char16_t* kByIdPath =
      u"/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0";
  struct Case {
    const char* what;
    std::vector<ActiveKeyValue> keys;
    std::vector<Entry> expected;
  };
  // A name that is missing, too short, of another kind or not a string is passed over, and the
  // scan goes on; a missing key ends it, so with 01, 02 and 04 the BTC2: under 04 is not found.
  // COM6: and COM7: are added at the end, each just when absent and provided that some port was
  // found: in the last case COM7: is already there, so COM6: alone follows BTC255:.
  const Case cases[] = {
      {"the scan stops at the gap before 04; COM6: and COM7: are added",
       {{1, u"COM1:", u"Drivers\\BuiltIn\\Serial"},
        {2, u"GPD0:", u"Drivers\\BuiltIn\\GPSID"},
        {4, u"BTC2:", u"Drivers\\BuiltIn\\BT"}},
       {{u"COM1:", u"Drivers\\BuiltIn\\Serial", 1},
        {u"GPD0:", u"Drivers\\BuiltIn\\GPSID", 0},
        {u"COM6:", u"com6", 6},
        {u"COM7:", u"com7", 7}}},
      {"short, foreign and unreadable names are passed over; COM6: keeps its own key; long names stay whole",
       {{1, u"COM", u"k1"},
        {2, u"KBD1:", u"k2"},
        {3, nullptr, u"k3"},
        {4, kDword, u"k4"},
        {5, u"COM6:", u"Drivers\\BT\\COM6"},
        {6, u"btc3:", u"k6"},
        {7, u"COM1234567890AB:", u"k7"},
        {8, u"COM123456789AB:", u"k8"},
        {9, kByIdPath, u"k9"}},
       {{u"COM6:", u"Drivers\\BT\\COM6", 6},
        {u"btc3:", u"k6", 3},
        {u"COM1234567890AB:", u"k7", 0},
        {u"COM123456789AB:", u"k8", 0},
        {kByIdPath, u"k9", 0},
        {u"COM7:", u"com7", 7}}},
      {"no port at all: nothing, not even COM6: and COM7:", {{1, u"KBD1:", u"k"}, {2, u"USB1:", u"k"}}, {}},
      {"keys from 10 on have no leading zero",
       {{1, u"COM7:", u"a"},
        {2, u"COM8:", u"b"},
        {3, u"COM9:", u"c"},
        {4, u"COM10:", u"d"},
        {5, u"COM11:", u"e"},
        {6, u"COM12:", u"f"},
        {7, u"COM13:", u"g"},
        {8, u"COM14:", u"h"},
        {9, u"COM15:", u"i"},
        {10, u"COM16:", u"j"},
        {11, u"BTC255:", u"k"}},
       {{u"COM7:", u"a", 7},
        {u"COM8:", u"b", 8},
        {u"COM9:", u"c", 9},
        {u"COM10:", u"d", 10},
        {u"COM11:", u"e", 11},
        {u"COM12:", u"f", 12},
        {u"COM13:", u"g", 13},
        {u"COM14:", u"h", 14},
        {u"COM15:", u"i", 15},
        {u"COM16:", u"j", 16},
        {u"BTC255:", u"k", 255},
        {u"COM6:", u"com6", 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Registry registry;
    for (const ActiveKeyValue& k : c.keys) {
      registry.CreateKey(kLM, ActiveKey(k.n));
      // Compares pointers, not text: the cases use this very constant. It has to come before the
      // next test, which would store the marker as a string.
      if (k.name == kDword)
        registry.SetDword(kLM, ActiveKey(k.n), u"Name", 1);
      else if (k.name)
        registry.SetString(kLM, ActiveKey(k.n), u"Name", k.name);
      registry.SetString(kLM, ActiveKey(k.n), u"Key", k.key);
    }
    PortList list(registry);
    list.Enumerate(false);
    EXPECT_EQ(Entries(list), c.expected);
  }
}

TEST(PortListScanTest, StatusAccessorsAndCutKeys) {
  Registry registry;
  PortList list(registry);
  list.Enumerate(false);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.LastStatus(), PortListStatus::KeyMissing);

  // 308 characters, more than an entry holds; the list keeps the first kPortEntryKeyChars - 1.
  const WString longKey = u"Drivers\\" + WString(300, u'x');
  registry.SetString(kLM, ActiveKey(1), u"Name", u"COM2:");
  registry.SetString(kLM, ActiveKey(1), u"Key", longKey);
  registry.SetString(kLM, ActiveKey(2), u"Name", u"COM3:");
  registry.SetString(kLM, ActiveKey(2), u"Key", u"Drivers\\USB\\ttyUSB2");
  list.Enumerate(false);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.Key(0), longKey.substr(0, kPortEntryKeyChars - 1));
  EXPECT_EQ(list.KeyLeaf(1), u"ttyUSB2");
  EXPECT_EQ(list.KeyLeaf(2), u"com6");  // no backslash: the whole key
  EXPECT_EQ(list.Find(u"com3:"), 1);
  EXPECT_EQ(list.Find(u"COM4:"), -1);
  for (int out : {-1, 4, 1000}) {
    EXPECT_EQ(list.Number(out), 0);
    EXPECT_EQ(list.Name(out), u"");
    EXPECT_EQ(list.Key(out), u"");
    EXPECT_EQ(list.KeyLeaf(out), u"");
  }
  // Enumerating again rebuilds rather than appends.
  registry.DeleteKey(kLM, ActiveKey(2));
  // Appending would give 7 here, the old 4 and the new 3.
  list.Enumerate(false);
  EXPECT_EQ(list.Count(), 3u);
}

// A number is accepted from 1 to 255, after COM, BTC or GPD in upper or lower case, without a
// leading zero and with the colon as last character. 0 stands for everything else, so GPD0: cannot
// be told from a name without a number.
TEST(PortListScanTest, PortNumbers) {
  struct Case {
    const char16_t* name;
    std::int32_t number;
  };
  const Case cases[] = {{u"COM1:", 1}, {u"COM12:", 12}, {u"btc255:", 255}, {u"GPD3:", 3},  {u"COM256:", 0},
                        {u"GPD0:", 0}, {u"COM01:", 0},  {u"COM5", 0},      {u"COM5:x", 0}, {u"USB1:", 0},
                        {u"COMa:", 0}, {u"COM:", 0},    {u"/dev/ttyS0", 0}};
  for (const Case& c : cases) EXPECT_EQ(PortList::PortNumber(c.name), c.number) << ToUtf8(c.name);
}

// ---------------------------------------------------------------------------
// The live view.

class FakeTtyClass {
 public:
  FakeTtyClass() { std::filesystem::create_directories(folder()); }

  std::filesystem::path folder() const { return dir_ / "class" / "tty"; }
  // This folder is not created: the device paths are compared as text, and nothing opens them.
  std::filesystem::path devices() const { return dir_ / "dev"; }
  std::string Device(const char* name) const { return (devices() / name).string(); }

  // A tty; driver null: none (with or without a device folder); type null:
  // no type attribute.
  void Add(const char* name, const char* driver, const char* type = nullptr, bool deviceFolder = true) {
    // A driver needs deviceFolder to be true, as the link is made inside that folder. The name may
    // not be present with a driver already, since creating an existing link throws.
    std::filesystem::path tty = folder() / name;
    std::filesystem::create_directories(tty);
    if (deviceFolder) std::filesystem::create_directories(tty / "device");
    if (driver) {
      std::filesystem::path target = dir_ / "bus" / "drivers" / driver;
      std::filesystem::create_directories(target);
      std::filesystem::create_directory_symlink(target, tty / "device" / "driver");
    }
    if (type) std::ofstream(tty / "type") << type << "\n";
  }
  // A UART behind the serial core's own bus, as newer kernels show it:
  // controller device / port device / tty.
  void AddSerialCore(const char* name, const char* uartDriver) {
    // The tty's device link leads to the innermost of three nested folders, each with a driver
    // link of its own. Reading the nearest one would give "port"; the view has to climb past the
    // two folders on the serial-base bus to reach uartDriver, which for ttyS2 gives
    // Drivers\serial\ttyS2.
    std::filesystem::path uart = dir_ / "devices" / name;
    std::filesystem::path port = uart / "ctrl" / "port";
    std::filesystem::create_directories(port);
    std::filesystem::create_directories(dir_ / "bus" / "serial-base");
    for (auto [device, driver] : {std::pair{uart, uartDriver}, {uart / "ctrl", "ctrl"}, {port, "port"}}) {
      std::filesystem::path target = dir_ / "bus" / "drivers" / driver;
      std::filesystem::create_directories(target);
      std::filesystem::create_directory_symlink(target, device / "driver");
      // The UART folder gets no subsystem link, which is what sets it apart from the two below it.
      if (device != uart) std::filesystem::create_directory_symlink(dir_ / "bus" / "serial-base", device / "subsystem");
    }
    std::filesystem::create_directories(folder() / name);
    std::filesystem::create_directory_symlink(port, folder() / name / "device");
    std::ofstream(folder() / name / "type") << "4\n";
  }
  // Removes links but not their targets, so the same device can be added again.
  void Remove(const char* name) { std::filesystem::remove_all(folder() / name); }

  ActiveDriverOptions Options(bool gpsd = true) const { return {folder(), devices(), gpsd}; }

 private:
  testing::TempDir dir_;
};

TEST(ActiveDriversTest, SerialDevicesWithADriverGetStablePortNames) {
  FakeTtyClass sys;
  sys.Add("ttyUSB0", "pl2303");
  sys.Add("ttyUSB1", nullptr);      // unplugged half-way: no driver
  sys.Add("ttyUSB70", "ftdi_sio");  // beyond its block
  sys.Add("ttyACM0", "cdc_acm");
  sys.Add("ttyACM1", "cdc_acm");
  sys.Add("ttyS0", "serial8250", "4");
  sys.Add("ttyS1", "serial8250", "0");  // a placeholder without a UART
  sys.AddSerialCore("ttyS2", "serial");
  sys.Add("rfcomm0", nullptr, nullptr, false);  // a bound Bluetooth link
  sys.Add("tty0", nullptr, nullptr, false);     // virtual console
  sys.Add("ttyAMA0", "uart-pl011");
  SerialDeviceTable table;
  ActiveDrivers view(sys.Options(), table);

  // The number comes from the device name, not from its place in the list. ttyUSBn becomes
  // COM(1+n), ttyACMn COM(51+n) and ttySn COM(101+n), so ttyS2 is COM103: even though ttyS1 is
  // left out. ttyUSB70 would be COM71:, inside the ACM block, and takes the first free number from
  // 151 instead; ttyAMA0, which has no block, gets the next, 152. rfcomm0 is listed without a
  // driver, ttyUSB1 is not.
  const std::vector<ActiveDriver> expected = {
      {u"COM1:", u"Drivers\\pl2303\\ttyUSB0", sys.Device("ttyUSB0")},
      {u"COM151:", u"Drivers\\ftdi_sio\\ttyUSB70", sys.Device("ttyUSB70")},
      {u"COM51:", u"Drivers\\cdc_acm\\ttyACM0", sys.Device("ttyACM0")},
      {u"COM52:", u"Drivers\\cdc_acm\\ttyACM1", sys.Device("ttyACM1")},
      {u"COM101:", u"Drivers\\serial8250\\ttyS0", sys.Device("ttyS0")},
      {u"COM103:", u"Drivers\\serial\\ttyS2", sys.Device("ttyS2")},
      {u"BTC1:", u"Drivers\\Bluetooth\\rfcomm0", sys.Device("rfcomm0")},
      {u"COM152:", u"Drivers\\uart-pl011\\ttyAMA0", sys.Device("ttyAMA0")},
      {u"GPD0:", u"Drivers\\BuiltIn\\GPS Intermediate Driver", ""},
  };
  EXPECT_EQ(view.Refresh(), expected);
  // The port opens these names through the table, in either form.
  for (const ActiveDriver& d : expected) {
    if (d.device.empty()) continue;
    EXPECT_EQ(table.Resolve(d.name), d.device) << ToUtf8(d.name);
    EXPECT_EQ(table.Resolve(PortPath(d.name)), d.device) << ToUtf8(PortPath(d.name));
  }

  // Discovery reads them from the keys, unchanged.
  PortList list(view);
  list.Enumerate(false);
  std::vector<Entry> entries;
  for (const ActiveDriver& d : expected) entries.push_back({d.name, d.key, PortList::PortNumber(d.name)});
  entries.push_back({u"COM6:", u"com6", 6});
  entries.push_back({u"COM7:", u"com7", 7});
  EXPECT_EQ(Entries(list), entries);
  EXPECT_EQ(list.KeyLeaf(2), u"ttyACM0");
  // Find ignores case. Were the entry absent, Key(-1) would be empty and the check would fail.
  EXPECT_NE(list.Key(list.Find(u"gpd0:")).find(kGpsIntermediateDriverKeyText), WString::npos);
}

TEST(ActiveDriversTest, ConfiguredEntriesTakePrecedence) {
  FakeTtyClass sys;
  sys.Add("ttyUSB0", "pl2303");
  sys.Add("ttyACM0", "cdc_acm");
  SerialDeviceTable table;
  table.Set(u"COM3:", sys.Device("ttyUSB0"));  // the receiver, under the name the user gave it
  table.Set(u"COM51:", "/dev/ttyS7");          // takes the number ttyACM0 would get
  ActiveDrivers view(sys.Options(false), table);
  // ttyUSB0 appears once, under COM3:, and does not get COM1: as well. ttyS7 is listed although
  // the class folder has no such tty, and since it holds COM51:, ttyACM0 moves to 151.
  const std::vector<ActiveDriver> expected = {
      {u"COM3:", u"Drivers\\Configured\\ttyUSB0", sys.Device("ttyUSB0")},
      {u"COM51:", u"Drivers\\Configured\\ttyS7", "/dev/ttyS7"},
      {u"COM151:", u"Drivers\\cdc_acm\\ttyACM0", sys.Device("ttyACM0")},
  };
  EXPECT_EQ(view.Refresh(), expected);
  EXPECT_EQ(table.Resolve(u"COM51:"), "/dev/ttyS7");
  EXPECT_EQ(table.Resolve(u"COM151:"), sys.Device("ttyACM0"));
}

TEST(ActiveDriversTest, FollowsDevicesAcrossRefreshes) {
  FakeTtyClass sys;
  sys.Add("ttyUSB0", "pl2303");
  sys.Add("ttyACM0", "cdc_acm");
  SerialDeviceTable table;
  ActiveDrivers view(sys.Options(false), table);
  // The first Refresh writes COM1: and COM51: into the table, which the steps below build on.
  ASSERT_EQ(view.Refresh().size(), 2u);

  // The names the view gave are not mistaken for configured ones, and a
  // device that went away keeps its name in the table for its return.
  sys.Remove("ttyACM0");
  std::vector<ActiveDriver> now = view.Refresh();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].name, u"COM1:");
  EXPECT_EQ(table.Resolve(u"COM51:"), sys.Device("ttyACM0"));
  sys.Add("ttyACM0", "cdc_acm");
  EXPECT_EQ(view.Refresh().size(), 2u);

  // An entry changed by somebody else is theirs from then on.
  table.Set(u"COM1:", "/dev/ttyS9");
  // ttyUSB0 has lost COM1: to the new entry and moves to COM151:, while ttyACM0 keeps COM51:. The
  // configured entry comes first in the result.
  const std::vector<ActiveDriver> expected = {
      {u"COM1:", u"Drivers\\Configured\\ttyS9", "/dev/ttyS9"},
      {u"COM151:", u"Drivers\\pl2303\\ttyUSB0", sys.Device("ttyUSB0")},
      {u"COM51:", u"Drivers\\cdc_acm\\ttyACM0", sys.Device("ttyACM0")},
  };
  EXPECT_EQ(view.Refresh(), expected);

  // Nothing at all: an empty folder, no gpsd.
  sys.Remove("ttyUSB0");
  sys.Remove("ttyACM0");
  // COM1: is now a configured entry and would be listed even with the folder empty.
  table.Clear();
  PortList list(view);
  // No Refresh before this: enumerating a list made from a view brings the view up to date itself.
  list.Enumerate(false);
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace qf
