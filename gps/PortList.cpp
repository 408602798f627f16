/*
 * Builds a list of ports from the driver keys in the registry and searches it for one that
 * delivers GPS data. Enumerate hands a registry view to Scan, which refills entries_ and count_;
 * the indexed getters and Find read these, so they find nothing until Enumerate has run.
 * AutoConfigure walks the candidates, opens each through ProbePorts and lets FindRate step through
 * the baud rates. It then either stores the port and rate or closes the port and goes on.
 * CurrentPortProbe connects that search to the process-wide current port.
 */
#include "gps/PortList.h"

#include <chrono>
#include <new>
#include <thread>

#include "gps/GpsPort.h"
#include "platform/ActiveDrivers.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

namespace {

constexpr RegRoot kHklm = RegRoot::LocalMachine;
// Each prefix must be three characters long, because PortNumber takes the digits from index 3 on.
constexpr const char16_t* kPortPrefixes[] = {u"COM", u"GPD", u"BTC"};

// Name and Key return references, so an index outside the list needs a string that outlives the
// call.
const WString& Empty() {
  static const WString empty;
  return empty;
}

bool StartsWithNoCase(WStringView text, WStringView prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "Drivers\Active\01" ... "Drivers\Active\09", then "...\10" on.
WString ActiveKey(int n) { return WFormat("Drivers\\Active\\%02d", n); }

// A name the scan lists: long enough, short enough for an entry, and of
// one of the three port kinds or a whole device path.
bool IsListedName(WStringView name) {
  // The length test comes first, so name[0] below exists. The upper bound excludes equality
  // because size() leaves out the NUL that the entry size counts.
  if (name.size() < 4 || name.size() >= kPortEntryNameChars) return false;
  if (name[0] == u'/') return true;
  for (const char16_t* prefix : kPortPrefixes)
    if (StartsWithNoCase(name, prefix)) return true;
  return false;
}

void ShowTopMost(WString text, WString caption) {
  MessageBoxRequest request;
  request.text = std::move(text);
  request.caption = std::move(caption);
  request.topMost = true;
  ShowMessage(request);
}

}  // namespace

PortList::PortList() : drivers_(&SystemActiveDrivers()) {}
PortList::PortList(ActiveDrivers& drivers) : drivers_(&drivers) {}
PortList::PortList(const Registry& registry) : registry_(&registry) {}
PortList::~PortList() = default;

std::int32_t PortList::PortNumber(WStringView name) {
  // Equivalent to comparing with "%s%d:" for n = 1 ... 255: no leading
  // zero, nothing after the colon.
  if (name.size() < 5 || name.size() > 7 || name.back() != u':') return 0;
  bool kind = false;
  for (const char16_t* prefix : kPortPrefixes) kind = kind || StartsWithNoCase(name, prefix);
  // Refusing a leading zero gives 0 for both "COM0:" and "COM05:".
  if (!kind || name[3] == u'0') return 0;
  std::int32_t n = 0;
  // For "COM12:" the substring is the 2 characters after the prefix, and n goes 1, 12. The length
  // limit leaves at most three digits, so n cannot exceed 999, and "COM256:" is turned into 0 by
  // the range test below.
  for (char16_t c : name.substr(3, name.size() - 4)) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n <= kMaxActivePorts ? n : 0;
}

PortListStatus PortList::ReadString(const Registry& registry, WStringView key, WStringView value, WString* text) {
  std::uint32_t type = kRegNone;
  std::size_t size = 0;
  // The missing key is told apart from the missing value because Scan stops at the first and
  // merely skips the second. A value of another type than kRegSz counts as missing.
  if (!registry.KeyExists(kHklm, key))
    lastStatus_ = PortListStatus::KeyMissing;
  else if (registry.QueryValue(kHklm, key, value, &type, &size) != RegStatus::Ok || type != kRegSz)
    lastStatus_ = PortListStatus::ValueMissing;
  else if (registry.GetString(kHklm, key, value, text) != RegStatus::Ok)
    lastStatus_ = PortListStatus::ReadFailed;
  else
    lastStatus_ = PortListStatus::Read;
  return lastStatus_;
}

void PortList::Enumerate(bool /*testOpen*/) {
  // The constructors set either drivers_ or registry_, so registry_ is valid whenever drivers_ is
  // null.
  if (drivers_)
    drivers_->Read([this](const Registry& registry) { Scan(registry); });
  else
    Scan(*registry_);
}

void PortList::Scan(const Registry& registry) {
  // Emptied first, so that the early returns below leave a consistent empty list rather than the
  // previous one.
  entries_.reset();
  count_ = 0;

  // First pass: count, and note the Bluetooth ports that many devices have
  // without a permanently loaded driver. A missing key ends the numbering.
  std::uint32_t counted = 0;
  bool seen6 = false, seen7 = false;
  int last = 0;
  for (int n = 1; n <= kMaxActivePorts; ++n) {
    WString name;
    PortListStatus status = ReadString(registry, ActiveKey(n), u"Name", &name);
    if (status == PortListStatus::KeyMissing) break;
    last = n;
    if (status != PortListStatus::Read || name.size() < 4) continue;
    seen6 = seen6 || EqualsNoCase(name, u"COM6:");
    seen7 = seen7 || EqualsNoCase(name, u"COM7:");
    if (IsListedName(name)) ++counted;
  }
  // With no listed name the list stays empty; COM6: and COM7: are added only beside at least one
  // other port.
  if (counted == 0) return;

  // Room for the listed names plus the Bluetooth ports not among them: with "COM1:" and "COM6:"
  // found, 2 + 0 + 1 = 3.
  const std::uint32_t total = counted + (seen6 ? 0 : 1) + (seen7 ? 0 : 1);
  std::unique_ptr<PortEntry[]> entries(new (std::nothrow) PortEntry[total]);
  if (!entries) {
    ShowTopMost(u"no memory!", u"COM");
    return;
  }

  // Second pass over the same keys with the same rules.
  std::uint32_t filled = 0;
  // The bound on filled keeps the writes inside the array even if more names turn up than in the
  // first pass. If fewer do, count_ takes the smaller number.
  for (int n = 1; n <= last && filled < counted; ++n) {
    WString name;
    if (ReadString(registry, ActiveKey(n), u"Name", &name) != PortListStatus::Read || !IsListedName(name)) continue;
    PortEntry& entry = entries[filled++];
    WString key;
    if (ReadString(registry, ActiveKey(n), u"Key", &key) == PortListStatus::Read) {
      if (key.size() >= kPortEntryKeyChars) key.resize(kPortEntryKeyChars - 1);
      entry.key = std::move(key);
    }
    // The number must be read before the next line moves the name away.
    entry.number = PortNumber(name);
    entry.name = std::move(name);
  }
  if (!seen6) entries[filled++] = {6, u"COM6:", u"com6"};
  if (!seen7) entries[filled++] = {7, u"COM7:", u"com7"};
  entries_ = std::move(entries);
  count_ = filled;
}

std::int32_t PortList::Number(int i) const { return InRange(i) ? entries_[i].number : 0; }
const WString& PortList::Name(int i) const { return InRange(i) ? entries_[i].name : Empty(); }
const WString& PortList::Key(int i) const { return InRange(i) ? entries_[i].key : Empty(); }

WString PortList::KeyLeaf(int i) const {
  const WString& key = Key(i);
  // "Drivers\BuiltIn\Serial1" gives "Serial1"; a key without a backslash is returned whole.
  std::size_t slash = key.rfind(u'\\');
  return slash == WString::npos ? key : key.substr(slash + 1);
}

int PortList::Find(WStringView name) const {
  // The first match wins when a name is listed twice.
  for (std::uint32_t i = 0; i < count_; ++i)
    if (EqualsNoCase(entries_[i].name, name)) return static_cast<int>(i);
  return -1;
}

WString ActiveDriverKey(WStringView portName) {
  PortList list;
  list.Enumerate(false);
  // Find's -1 for an unknown port is outside the list, so Key answers the empty string. The result
  // is copied out before the local list is destroyed.
  return list.Key(list.Find(portName));
}

// ---------------------------------------------------------------------------

CurrentPortProbe::CurrentPortProbe() : lock_(PortSwitchLock()) {}
CurrentPortProbe::~CurrentPortProbe() = default;

void CurrentPortProbe::CloseCurrent() { CloseCurrentGpsPort(); }

bool CurrentPortProbe::OpenCurrent(WStringView portName, std::uint32_t baudRate) {
  auto port = std::make_unique<GpsPort>(portName, baudRate);
  // The raw pointer is taken before ownership moves to the current-port slot, since port is null
  // afterwards.
  GpsPort* p = port.get();
  SetCurrentGpsPort(std::move(port));
  // A port that starts no reader ("GARMIN USB") never attempts: not opened.
  return p->WaitOpenAttempted() && p->IsOpen();
}

void CurrentPortProbe::SetBaudRate(std::uint32_t baudRate) {
  if (GpsPort* p = CurrentGpsPort()) p->SetBaudRate(baudRate);
}

bool CurrentPortProbe::HasData() const {
  GpsPort* p = CurrentGpsPort();
  return p && p->HasData();
}

void CurrentPortProbe::Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void StoreFoundGpsPort(Settings& settings, WStringView portName, std::uint32_t baudRate) {
  settings.portName = WString(portName);
  settings.baudRate = static_cast<std::int32_t>(baudRate);
  settings.SaveGpsPort();
}

std::array<std::uint32_t, 7> AutoConfigRates(std::uint32_t configuredRate) {
  return {configuredRate, 4800, 9600, 19200, 38400, 2400, 57600};
}

namespace {

// Selects a candidate in the dialog and shows its driver key.
void ShowCandidate(PortDialogLists& dialog, const PortList& list, int item) {
  // The dialog's list is sorted, so an item's position is not its index in PortList; SelectPort
  // translates it. An answer of -1 shows an empty key.
  dialog.ShowDriverKey(list.Key(dialog.SelectPort(item)));
}

// Tries the rates on the open current port; the rate that brought data, 0
// when none did.
std::uint32_t FindRate(PortDialogLists& dialog, ProbePorts& ports, std::uint32_t configuredRate) {
  const auto rates = AutoConfigRates(configuredRate);
  for (std::size_t r = 0; r < rates.size(); ++r) {
    // The configured rate already ran as the first entry. With 9600 configured the order is 9600,
    // 4800, 19200, 38400, 2400, 57600.
    if (r > 0 && rates[r] == configuredRate) continue;
    dialog.SelectRate(WFormat("%u baud", rates[r]));
    ports.SetBaudRate(rates[r]);
    // Once set, hasData stays set: the wait may end as soon as it is.
    for (unsigned waited = 0; !ports.HasData() && waited < kAutoConfigDataWaitMs; waited += kAutoConfigStepMs)
      ports.Sleep(kAutoConfigStepMs);
    // Asked again after the wait, because data may arrive during its last step. A silent port
    // costs up to 20 steps of 100 ms per rate, about 14 s when all seven rates differ.
    if (ports.HasData()) return rates[r];
  }
  return 0;
}

}  // namespace

bool AutoConfigure(PortDialogLists& dialog, Settings& settings, PortList& list, ProbePorts& ports) {
  const WString configuredName = settings.portName;
  const auto configuredRate = static_cast<std::uint32_t>(settings.baudRate);

  list.Enumerate(false);
  // Releases the port in use, which may itself be one of the candidates to be opened.
  ports.CloseCurrent();
  SetWaitCursor(true);

  bool found = false;
  // A port typed into the dialog (a device path, a pseudo-terminal) is what
  // the user means: it is tried first, then the stored one and the list.
  const WString typed = dialog.TypedPort();
  // A typed name equal to the configured one needs no turn of its own, as candidate -1 covers it.
  const bool tryTyped = !typed.empty() && !EqualsNoCase(typed, configuredName) && !StartsWithNoCase(typed, u"GPD");
  // The count is made signed before the subtraction: an empty list gives -1, and the loop still
  // tries the configured port.
  const int lastCandidate = static_cast<int>(list.Count()) - 1;
  // Candidate -2 is the typed port, -1 the configured one, and 0 upwards are the dialog's items.
  // With a typed port and three entries the sequence is -2, -1, 0, 1, 2.
  for (int candidate = tryTyped ? -2 : -1; candidate <= lastCandidate && !found; ++candidate) {
    WString name;
    if (candidate == -2) {
      name = typed;
    } else if (candidate < 0) {
      name = configuredName;
      // A configured port missing from the dialog's list clears the selection and the key field,
      // but is still tried.
      ShowCandidate(dialog, list, dialog.FindPort(configuredName));
    } else {
      bool readable = dialog.PortText(candidate, &name);
      ShowCandidate(dialog, list, candidate);
      // The configured port was tried first; gpsd's ports are never probed.
      if (!readable || EqualsNoCase(name, configuredName) || StartsWithNoCase(name, u"GPD") ||
          (tryTyped && EqualsNoCase(name, typed)))
        continue;
    }

    if (!ports.OpenCurrent(name, configuredRate)) {
      // A port that failed to open is still the current port, so it has to be discarded here.
      ports.CloseCurrent();
      continue;
    }
    if (std::uint32_t rate = FindRate(dialog, ports, configuredRate); rate != 0) {
      ShowTopMost(FormatText(LoadString(kFoundGpsText), {name, WFormat("%u", rate)}), LoadString(kAutoConfigCaption));
      StoreFoundGpsPort(settings, name, rate);
      found = true;
    } else {
      // Closing before the next candidate also means that an unsuccessful search ends with no
      // current port and the settings unchanged.
      ports.CloseCurrent();
      ports.Sleep(kAutoConfigPortGapMs);
    }
  }

  SetWaitCursor(false);
  if (!found) ShowTopMost(LoadString(kNoGpsFoundText), LoadString(kAutoConfigCaption));
  return found;
}

bool AutoConfigure(PortDialogLists& dialog) {
  PortList list;
  // Constructing the probe takes the port-switch lock, which is then held until the search has
  // returned.
  CurrentPortProbe ports;
  return AutoConfigure(dialog, Settings::Instance(), list, ports);
}

}  // namespace qf
