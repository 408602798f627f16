#include "platform/ActiveDrivers.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/Debug.h"

namespace qf {

namespace {

constexpr RegRoot kHklm = RegRoot::LocalMachine;

// Kernel name families with a fixed block of handheld port numbers.
struct Family {
  const char* prefix;
  const char* letters;
  int first;
  int count;
};
constexpr Family kFamilies[] = {
    {"ttyUSB", "COM", 1, 50},
    {"ttyACM", "COM", 51, 50},
    {"ttyS", "COM", 101, 50},
    {"rfcomm", "BTC", 1, 255},
};
constexpr int kOtherFamily = static_cast<int>(std::size(kFamilies));
constexpr int kRfcommFamily = 3;
// Numbers for every other device and for those whose number is taken.
constexpr int kPoolFirst = 151;
constexpr int kPoolLast = 255;

struct TtyDevice {
  std::string name;    // kernel name, "ttyUSB0"
  std::string driver;  // driver name, "pl2303"
  int family = kOtherFamily;
  int index = 0;
};

// The family and the number after its prefix, or kOtherFamily.
void Classify(TtyDevice& device) {
  for (int f = 0; f < kOtherFamily; ++f) {
    std::string_view prefix = kFamilies[f].prefix;
    std::string_view name = device.name;
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 3 || name.substr(0, prefix.size()) != prefix)
      continue;
    std::string_view digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    device.family = f;
    device.index = std::stoi(std::string(digits));
    return;
  }
}

// A serial-core port whose type is 0 has no hardware behind it.
bool IsPlaceholder(const std::filesystem::path& ttyFolder) {
  std::ifstream in(ttyFolder / "type");
  int type = -1;
  return in && (in >> type) && type == 0;
}

// The name of the driver behind a tty's device. The serial core's own
// layer (bus "serial-base": a port below a controller) sits between a UART
// and its tty on newer kernels; the UART's driver is the one worth naming.
std::string DriverName(const std::filesystem::path& deviceLink) {
  std::error_code e;
  std::filesystem::path device = std::filesystem::canonical(deviceLink, e);
  if (e) return "serial";
  for (int up = 0; up < 2; ++up) {
    std::filesystem::path bus = std::filesystem::canonical(device / "subsystem", e);
    if (e || bus.filename() != "serial-base" || !std::filesystem::exists(device.parent_path() / "driver", e)) break;
    device = device.parent_path();
  }
  std::filesystem::path driver = std::filesystem::canonical(device / "driver", e);
  return e ? "serial" : driver.filename().string();
}

std::vector<TtyDevice> ScanTtyClass(const std::filesystem::path& folder) {
  std::vector<TtyDevice> devices;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    TtyDevice device;
    device.name = it->path().filename().string();
    Classify(device);
    const std::filesystem::path tty = it->path();
    std::error_code e;
    if (std::filesystem::exists(tty / "device" / "driver", e)) {
      device.driver = DriverName(tty / "device");
    } else if (device.family == kRfcommFamily) {
      device.driver = "Bluetooth";
    } else {
      continue;
    }
    if (IsPlaceholder(tty)) continue;
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(), [](const TtyDevice& a, const TtyDevice& b) {
    if (a.family != b.family) return a.family < b.family;
    if (a.index != b.index) return a.index < b.index;
    return a.name < b.name;
  });
  return devices;
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

WString PortName(const char* letters, int number) { return WFormat("%s%d:", letters, number); }

}  // namespace

ActiveDrivers::ActiveDrivers(ActiveDriverOptions options, SerialDeviceTable& table)
    : options_(std::move(options)), table_(table) {}

std::vector<ActiveDriver> ActiveDrivers::Refresh() {
  std::lock_guard lock(mutex_);
  return RefreshLocked();
}

void ActiveDrivers::Read(const std::function<void(const Registry&)>& reader) {
  std::lock_guard lock(mutex_);
  RefreshLocked();
  reader(registry_);
}

std::vector<ActiveDriver> ActiveDrivers::RefreshLocked() {
  std::vector<ActiveDriver> list;
  std::set<WString> taken;           // normalised names in use
  std::set<std::string> namedPaths;  // devices the table names already

  // The table's own entries; those this view made itself are not among them
  // unless somebody has changed them since.
  for (const auto& [name, path] : table_.Entries()) {
    auto mine = assigned_.find(name);
    if (mine != assigned_.end()) {
      if (mine->second == path) continue;
      assigned_.erase(mine);
    }
    taken.insert(name);
    namedPaths.insert(Canonical(path));
    std::string leaf = std::filesystem::path(path).filename().string();
    list.push_back({name + u":", u"Drivers\\Configured\\" + FromUtf8(leaf.empty() ? path : leaf), path});
  }

  int nextPool = kPoolFirst;
  for (const TtyDevice& device : ScanTtyClass(options_.ttyClassFolder)) {
    std::string path = (options_.deviceFolder / device.name).string();
    if (namedPaths.count(Canonical(path))) continue;
    WString name;
    if (device.family != kOtherFamily && device.index < kFamilies[device.family].count) {
      const Family& f = kFamilies[device.family];
      name = PortName(f.letters, f.first + device.index);
      if (taken.count(SerialDeviceTable::Normalise(name))) name.clear();
    }
    while (name.empty() && nextPool <= kPoolLast) {
      WString candidate = PortName("COM", nextPool++);
      if (!taken.count(SerialDeviceTable::Normalise(candidate))) name = candidate;
    }
    if (name.empty()) {
      DebugPrint("ActiveDrivers: no port number left for %s", device.name.c_str());
      continue;
    }
    WString normalised = SerialDeviceTable::Normalise(name);
    taken.insert(normalised);
    table_.Set(name, path);
    assigned_[normalised] = path;
    list.push_back({name, u"Drivers\\" + FromUtf8(device.driver) + u"\\" + FromUtf8(device.name), path});
  }

  if (options_.gpsd) list.push_back({kGpsdPortName, kGpsdDriverKey, {}});
  if (list.size() > kMaxActiveDrivers) list.resize(kMaxActiveDrivers);

  registry_.DeleteKey(kHklm, kActiveDriversKey);
  for (std::size_t i = 0; i < list.size(); ++i) {
    WString key = WFormat("%s\\%02zu", ToUtf8(kActiveDriversKey).c_str(), i + 1);
    registry_.SetString(kHklm, key, u"Name", list[i].name);
    registry_.SetString(kHklm, key, u"Key", list[i].key);
  }
  return list;
}

ActiveDrivers& SystemActiveDrivers() {
  static ActiveDrivers drivers;
  return drivers;
}

}  // namespace qf
