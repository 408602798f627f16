#pragma once
// Port discovery and baud-rate detection. PortList lists the serial-type
// ports that the device manager reports as loaded (the keys
// HKEY_LOCAL_MACHINE\Drivers\Active\NN with their "Name" and "Key"), for
// the GPS settings dialog, for GpsPort (to recognise the GPS Intermediate
// Driver) and for AutoConfigure, which finds the receiver by opening
// candidate ports and trying baud rates until sentences arrive.
//
// Prefix and name comparisons ("COM", "GPD", "BTC", "COM6:", the configured
// port) ignore case: a port name means the same device in any case.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Text.h"

namespace qf {

class ActiveDrivers;
class Registry;
class Settings;

// Buffer sizes of a PortEntry, in characters with the NUL: a name may be
// a whole device path. A longer name is not listed (cut, it would name
// another port); a longer key is cut.
inline constexpr std::size_t kPortEntryNameChars = kMaxPath;
inline constexpr std::size_t kPortEntryKeyChars = kMaxPath;
// Keys 01 ... 255 are scanned.
inline constexpr int kMaxActivePorts = 255;

struct PortEntry {
  // n of a name "COM<n>:", "GPD<n>:" or "BTC<n>:" with n in 1 ... 255, else 0.
  std::int32_t number = 0;
  WString name;  // "COM5:"
  WString key;   // the driver's registry key ("Key")
};

// The result of the last registry read.
enum class PortListStatus : std::uint32_t { Read = 0, KeyMissing = 1, ValueMissing = 2, ReadFailed = 3 };

class PortList {
 public:
  // An empty list over the host's active drivers (SystemActiveDrivers).
  PortList();
  // An empty list over the given view, rebuilt at every Enumerate.
  explicit PortList(ActiveDrivers& drivers);
  // An empty list over the Drivers\Active keys of a store as they are.
  explicit PortList(const Registry& registry);
  virtual ~PortList();
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;

  // Rebuilds the list. testOpen (opening every port to see whether it
  // answers) is asked for by no caller and not supported: it is ignored.
  virtual void Enumerate(bool testOpen = false);
  virtual std::uint32_t Count() const { return count_; }
  // Entry i's fields; 0 or "" when i is not an index of the list.
  virtual std::int32_t Number(int i) const;
  virtual const WString& Name(int i) const;
  virtual const WString& Key(int i) const;
  // The part of the key after its last backslash.
  virtual WString KeyLeaf(int i) const;

  PortListStatus LastStatus() const { return lastStatus_; }
  // The index of the entry with this name, -1 when none.
  int Find(WStringView name) const;

  // The number of a port name (see PortEntry::number).
  static std::int32_t PortNumber(WStringView name);

 private:
  bool InRange(int i) const { return i >= 0 && static_cast<std::uint32_t>(i) < count_; }
  void Scan(const Registry& registry);
  PortListStatus ReadString(const Registry& registry, WStringView key, WStringView value, WString* text);

  ActiveDrivers* drivers_ = nullptr;
  const Registry* registry_ = nullptr;
  std::uint32_t count_ = 0;
  std::unique_ptr<PortEntry[]> entries_;
  PortListStatus lastStatus_ = PortListStatus::Read;
};

// The driver key the host's active drivers list for a port (names compared
// without regard to case), "" when it is not listed. For GpsEnvironment's
// driverKey.
WString ActiveDriverKey(WStringView portName);

// ---------------------------------------------------------------------------
// Auto-configuration.

// The GPS settings dialog's lists as the search drives them, so that the
// user sees which port and rate are being tried.
class PortDialogLists {
 public:
  virtual ~PortDialogLists() = default;
  // The port list (sorted; each item's data is its index in the dialog's
  // PortList). False when the item cannot be read.
  virtual bool PortText(int item, WString* text) const = 0;
  // The item whose text is exactly this, -1 when none.
  virtual int FindPort(WStringView text) const = 0;
  // Selects the item (-1: none) and answers its data, -1 when none.
  virtual int SelectPort(int item) = 0;
  // The read-only driver-key field.
  virtual void ShowDriverKey(WStringView key) = 0;
  // Selects the rate item with this text ("4800 baud"); a text that is not
  // in the list leaves the selection as it is.
  virtual void SelectRate(WStringView text) = 0;
  // The port the user has typed or chosen in the dialog, empty when none.
  virtual WString TypedPort() const { return {}; }
};

// The ports the search tries, each in turn as the current port. Runs on the
// main thread; the port's reader thread sets HasData meanwhile.
class ProbePorts {
 public:
  virtual ~ProbePorts() = default;
  // Closes and discards the current port; none afterwards.
  virtual void CloseCurrent() = 0;
  // Opens a port, makes it the current port and waits for its open
  // attempt. False when it did not open (it stays current until
  // CloseCurrent).
  virtual bool OpenCurrent(WStringView portName, std::uint32_t baudRate) = 0;
  virtual void SetBaudRate(std::uint32_t baudRate) = 0;
  // The current port has accepted a sentence.
  virtual bool HasData() const = 0;
  // A pause of the main thread.
  virtual void Sleep(unsigned ms) = 0;
};

// The real thing: GpsPort as the process-wide current port. Holds the
// port-switch lock for its lifetime, so that a reconnection does not
// replace the port under the search.
class CurrentPortProbe final : public ProbePorts {
 public:
  CurrentPortProbe();
  ~CurrentPortProbe() override;
  void CloseCurrent() override;
  bool OpenCurrent(WStringView portName, std::uint32_t baudRate) override;
  void SetBaudRate(std::uint32_t baudRate) override;
  bool HasData() const override;
  void Sleep(unsigned ms) override;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// The search's messages: the caption, "Found GPS at Port %s\r\nBaudrate is
// %d" and "No GPS found ...".
inline constexpr unsigned kAutoConfigCaption = 40162;
inline constexpr unsigned kFoundGpsText = 40163;
inline constexpr unsigned kNoGpsFoundText = 40164;

// Waits of the search, in milliseconds.
inline constexpr unsigned kAutoConfigDataWaitMs = 2000;  // per rate, for the first sentence
inline constexpr unsigned kAutoConfigStepMs = 100;       // steps of that wait
inline constexpr unsigned kAutoConfigPortGapMs = 200;    // after giving up a port

// Makes a found receiver the configured one: its port name and rate go into
// the settings and are saved ("COM Port", "Baudrate"). Every search that
// finds a receiver (the "Auto Config" button, the search at start-up)
// stores it through here.
void StoreFoundGpsPort(Settings& settings, WStringView portName, std::uint32_t baudRate);

// The rates tried: the configured one, then 4800, 9600, 19200, 38400,
// 2400, 57600. An entry after the first that equals the configured rate is
// skipped by the search.
std::array<std::uint32_t, 7> AutoConfigRates(std::uint32_t configuredRate);

// The "Auto Config" button: enumerates list afresh, closes the current port
// and tries the configured port, then every port of the dialog's list
// except the configured one and those of the GPS Intermediate Driver
// ("GPD"), at every rate, until one delivers sentences. The found port
// stays the current port and its name and rate are stored in settings and
// saved (SaveGpsPort); the user is told the result either way. True when a
// receiver was found.
bool AutoConfigure(PortDialogLists& dialog, Settings& settings, PortList& list, ProbePorts& ports);
// With the process-wide settings, the host's active drivers and the current
// port.
bool AutoConfigure(PortDialogLists& dialog);

}  // namespace qf
