#pragma once
// Serial ports on character devices through termios: raw 8N1, no flow
// control, the requested line speed. A port name is either an absolute
// device path (/dev/ttyUSB0, /dev/ttyACM0, /dev/rfcomm0, a pseudo-terminal
// or a link to one) or a device name of the handheld ("COM5:", "BTC1:",
// the long form "\\.\COM12"), which the device table resolves.
//
// Device table. Entries set by the settings (or a test) come first; names
// without an entry follow the default rule, which matches the usual USB
// receiver and Bluetooth link of a Linux machine:
//   COMn: (and \\.\COMn)  ->  /dev/ttyUSB<n-1>
//   BTCn:                 ->  /dev/rfcomm<n-1>
// Names compare without regard to case, with or without the trailing ':'
// and the "\\.\" prefix. Any other name does not resolve and does not open.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PortStream.h"
#include "platform/Text.h"

namespace qf {

class SerialDeviceTable {
 public:
  // Maps a device name to a host path; an empty path removes the entry.
  void Set(WStringView portName, const std::string& devicePath);
  void Clear();
  // The host path of a port name (see above), empty when it has none.
  std::string Resolve(WStringView portName) const;
  // The entries set, by normalised name ("COM5", "BTC1").
  std::map<WString, std::string> Entries() const;

  // "\\.\COM12" and "com12:" both become "COM12"; other names upper-cased.
  static WString Normalise(WStringView portName);

 private:
  mutable std::mutex mutex_;
  std::map<WString, std::string> entries_;
};

// The process-wide table.
SerialDeviceTable& SerialDevices();

// termios speed constant of a rate; nullopt for a rate termios lacks.
std::optional<unsigned> TermiosSpeed(std::uint32_t baud);

class SerialDevice final : public FdStream {
 public:
  // Opens the device (read and write, exclusive, no controlling terminal),
  // reads its configuration (on failure waits 200 ms and starts from an
  // all-zero one), then sets raw 8N1, no flow control and the rate. Null
  // when the device cannot be opened. wake must outlive the device.
  static std::unique_ptr<SerialDevice> Open(const std::string& devicePath, std::uint32_t baud, const WakeEvent& wake);
  ~SerialDevice() override;

  // Same configuration steps with a new rate; false when it could not be
  // applied.
  bool SetBaudRate(std::uint32_t baud) override;

 private:
  SerialDevice(int fd, const WakeEvent& wake) : FdStream(fd, wake) {}
  bool Configure(std::uint32_t baud);
};

}  // namespace qf
