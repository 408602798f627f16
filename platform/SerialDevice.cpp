/*
 * Turns port names into host paths and runs the termios side of an open port. Resolve tries an
 * absolute path, then the table, then the numbering rule; its empty answer makes Open return null.
 * Open and SetBaudRate share Configure, so a rate change sets the whole line mode again.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qf {

namespace {

bool StartsWithNoCase(WStringView text, WStringView prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "COM12" -> 12 for the given letters; -1 when the name is not of that form.
int NumberAfter(WStringView name, WStringView letters) {
  if (!StartsWithNoCase(name, letters) || name.size() == letters.size()) return -1;
  int n = 0;
  for (char16_t c : name.substr(letters.size())) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
    // Checked per digit, so n stays below 100000 and can't overflow however long the name is.
    if (n > 9999) return -1;
  }
  return n;
}

}  // namespace

WString SerialDeviceTable::Normalise(WStringView portName) {
  WStringView name = portName;
  // A name that is only the prefix is left whole. The prefix goes first, then one colon, so
  // "COM5::" becomes "COM5:" and fails the number rule.
  if (name.size() > 4 && name.substr(0, 4) == u"\\\\.\\") name.remove_prefix(4);
  if (!name.empty() && name.back() == u':') name.remove_suffix(1);
  WString out(name);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

void SerialDeviceTable::Set(WStringView portName, const std::string& devicePath) {
  std::lock_guard lock(mutex_);
  WString key = Normalise(portName);
  if (devicePath.empty())
    entries_.erase(key);
  else
    entries_[key] = devicePath;
}

void SerialDeviceTable::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::map<WString, std::string> SerialDeviceTable::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::string SerialDeviceTable::Resolve(WStringView portName) const {
  // Host paths are case-sensitive, so they bypass Normalise and the table.
  if (!portName.empty() && portName.front() == u'/') return ToUtf8(portName);
  WString key = Normalise(portName);
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
  }
  // COM5 gives /dev/ttyUSB4. COM0 and names without a plain number fail n >= 1 and fall through.
  if (int n = NumberAfter(key, u"COM"); n >= 1) return "/dev/ttyUSB" + std::to_string(n - 1);
  if (int n = NumberAfter(key, u"BTC"); n >= 1) return "/dev/rfcomm" + std::to_string(n - 1);
  return {};
}

SerialDeviceTable& SerialDevices() {
  static SerialDeviceTable table;
  return table;
}

// The B constants need not equal the rates they name, hence the explicit mapping.
std::optional<unsigned> TermiosSpeed(std::uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
  }
}

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& devicePath, std::uint32_t baud,
                                                 const WakeEvent& wake) {
  if (devicePath.empty()) return nullptr;
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Not shared, as the port is opened on the handheld. Root is not kept out.
  if (isatty(fd)) ioctl(fd, TIOCEXCL);
  std::unique_ptr<SerialDevice> device(new SerialDevice(fd, wake));
  // Null stands for a failed open only; a rate that could not be applied still yields a device.
  device->Configure(baud);
  return device;
}

SerialDevice::~SerialDevice() {
  // Exclusive use outlives our descriptor while another process keeps the
  // terminal open (a simulator holding its slave side): give it up, or the
  // next open of the same device would be refused.
  if (fd() >= 0 && isatty(fd())) ioctl(fd(), TIOCNXCL);
  CloseFd();
}

bool SerialDevice::Configure(std::uint32_t baud) {
  termios tio;
  if (tcgetattr(fd(), &tio) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::memset(&tio, 0, sizeof tio);
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CREAD turns the receiver on, which matters when starting from the zeroed settings. CLOCAL
  // ignores the modem lines, so a link without carrier detect still works.
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads never block in the kernel; the stream's poll provides the
  // time-outs.
  tio.c_cc[VMIN] = 0;
  // With both at zero a read returns at once with whatever has arrived, possibly nothing.
  tio.c_cc[VTIME] = 0;
  // An unknown rate still applies the raw mode, with the speed already in tio, but the answer is
  // false.
  bool speedOk = false;
  if (auto speed = TermiosSpeed(baud)) {
    speedOk = cfsetispeed(&tio, *speed) == 0 && cfsetospeed(&tio, *speed) == 0;
  }
  // TCSANOW takes effect at once, without waiting for output still queued.
  bool applied = tcsetattr(fd(), TCSANOW, &tio) == 0;
  return applied && speedOk;
}

bool SerialDevice::SetBaudRate(std::uint32_t baud) {
  if (fd() < 0) return false;
  return Configure(baud);
}

}  // namespace qf
