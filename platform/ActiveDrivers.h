#pragma once
// The device manager's list of loaded drivers (the keys
// HKEY_LOCAL_MACHINE\Drivers\Active\01, 02, ... with the values "Name" and
// "Key"), built live from the host so that port discovery reads it as on
// the handheld.
//
// Sources, in key order:
//  1. The device table's own entries (set by the settings or the device
//     configuration). They take precedence: a device they name already is
//     not listed a second time, and their names are not given away.
//  2. Serial devices of the tty class folder (/sys/class/tty) that have a
//     driver (<name>/device/driver exists). Serial-core ports whose "type"
//     is 0 are unused placeholders and are left out. Bluetooth links
//     (rfcommN) have no driver of their own: they exist only while bound,
//     so every one is listed.
//  3. The GPS Intermediate Driver, which is gpsd here: "GPD0:".
//
// Device names. The port opens handheld names through the device table, so
// each device gets one and the table learns the mapping. The number
// follows from the kernel's name, so that a receiver keeps its port name
// when it is plugged in again:
//   ttyUSBk -> COM(k+1):    ttyACMk -> COM(k+51):    ttySk -> COM(k+101):
//   rfcommk -> BTC(k+1):
// Other devices, and those whose number is out of range or already taken,
// get the next free number from COM151: on.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/SerialDevice.h"
#include "platform/Text.h"

namespace qf {

inline constexpr char16_t kActiveDriversKey[] = u"Drivers\\Active";
// The name and driver key under which gpsd is listed.
inline constexpr char16_t kGpsdPortName[] = u"GPD0:";
inline constexpr char16_t kGpsdDriverKey[] = u"Drivers\\BuiltIn\\GPS Intermediate Driver";
// At most this many entries (keys 01 ... 255).
inline constexpr std::size_t kMaxActiveDrivers = 255;

struct ActiveDriverOptions {
  std::filesystem::path ttyClassFolder = "/sys/class/tty";
  std::filesystem::path deviceFolder = "/dev";  // where the device nodes are
  bool gpsd = true;                             // list the GPS Intermediate Driver
};

struct ActiveDriver {
  WString name;        // "COM1:"
  WString key;         // "Drivers\cdc_acm\ttyACM0"
  std::string device;  // host path; empty for gpsd
  bool operator==(const ActiveDriver&) const = default;
};

class ActiveDrivers {
 public:
  explicit ActiveDrivers(ActiveDriverOptions options = {}, SerialDeviceTable& table = SerialDevices());
  ActiveDrivers(const ActiveDrivers&) = delete;
  ActiveDrivers& operator=(const ActiveDrivers&) = delete;

  // Scans the host again, tells the device table the names of the devices
  // found and rebuilds the keys. The entries in key order.
  std::vector<ActiveDriver> Refresh();
  // Refresh, then reader on the store holding the keys, which nobody
  // changes while reader runs.
  void Read(const std::function<void(const Registry&)>& reader);

 private:
  std::vector<ActiveDriver> RefreshLocked();

  ActiveDriverOptions options_;
  SerialDeviceTable& table_;
  std::mutex mutex_;
  Registry registry_;  // in memory only: the list is live, never stored
  // Table entries this view made (normalised name -> path). They stay when
  // a device goes away, so that a reopened port finds it when it is back.
  std::map<WString, std::string> assigned_;
};

// The view of this host over the process-wide device table.
ActiveDrivers& SystemActiveDrivers();

}  // namespace qf
