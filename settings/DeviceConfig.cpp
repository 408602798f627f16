/*
 * Applies XML device settings to the settings store and the option words while expat reads. Each
 * parse makes a Feeder, whose C handlers hand start tags, end tags and text to OnStart, OnEnd and
 * OnText. OnStart classifies the element and pushes its kind on open_; text gathers in text_ until
 * the next tag, when FlushText applies it line by line to the element on top. Attributes take
 * effect at the start tag, a button's pair at its end tag, and saving happens when the selected
 * device closes. Load runs the built-in text first, so the file wins.
 */
#include "settings/DeviceConfig.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/ExpatCheck.h"
#include "platform/ExpatText.h"
#include "platform/Services.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"

namespace qf {
namespace {

// The default for the one device that ships without a file. CR LF line
// ends; the stray end tag after the document element makes expat stop
// there, after everything above has been applied.
constexpr char kDefaultText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<devices>\r\n"
    "<device name=\"N_HH_BRISKO\">\r\n"
    "    <gps port=\"COM2:\" baudrate=\"4800\">1</gps>\r\n"
    "    <lcd cap=\"-1\">\r\n"
    "        <min>30</min>\r\n"
    "    </lcd>\r\n"
    "    <Buttons>\r\n"
    "\t    <button action=\"1\">0x83</button>\r\n"
    "\t    <button action=\"2\">0x84</button>\r\n"
    "\t    <button action=\"16\">0x85</button>\r\n"
    "\t    <button action=\"14\">0x86</button>\r\n"
    "    </Buttons>\r\n"
    "</device>\r\n"
    "</devices>\r\n"
    "</xml>\r\n";
static_assert(sizeof(kDefaultText) == 403, "the default is fed as 402 characters and its NUL");

WString ToWString(const XML_Char* s) { return ExpatToWString(s); }

bool NameIs(const WString& name, WStringView expected) { return EqualsNoCase(name, expected); }

// The result points into the caller's vector and lives no longer than it. Null means the attribute
// is absent, which callers keep apart from an empty value.
const WString* Attribute(const std::vector<std::pair<WString, WString>>& attributes, WStringView name) {
  for (const auto& [n, v] : attributes)
    if (EqualsNoCase(n, name)) return &v;
  return nullptr;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

WStringView SkipBlanks(WStringView s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// The C library's integer reading as the device used it: leading blanks, a
// sign, then digits up to the first other character; "0x" selects
// hexadecimal where allowed. Arithmetic wraps at 32 bits instead of
// overflowing.
std::uint32_t ParseNumber(WStringView text, bool allowHex) {
  WStringView s = SkipBlanks(text);
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  std::uint32_t base = 10;
  // Without allowHex, "0x83" stops at the x and reads as 0; with it the value is 8 * 16 + 3 = 131.
  if (allowHex && s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  std::uint32_t value = 0;
  for (char16_t c : s) {
    std::uint32_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      break;
    value = value * base + digit;
  }
  // Negation is done unsigned, so "-1" gives 0xFFFFFFFF, which the callers' cast to int32 turns
  // back into -1. Text without digits gives 0.
  return negative ? 0u - value : value;
}

// The limit counts UTF-16 units. cutCount rises by one for each value shortened, however much is
// lost.
WString Cut(WStringView text, std::size_t maxChars, std::uint32_t& cutCount) {
  if (text.size() <= maxChars) return WString(text);
  ++cutCount;
  return WString(text.substr(0, maxChars));
}

// Expat passes the attributes as one null-terminated array of alternating names and values. They
// are copied in document order, which Classify relies on for the dll element.
extern "C" void StartHandler(void* user, const XML_Char* name, const XML_Char** atts) {
  std::vector<std::pair<WString, WString>> attributes;
  for (const XML_Char** a = atts; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
    attributes.emplace_back(ToWString(a[0]), ToWString(a[1]));
  static_cast<DeviceConfig*>(user)->OnStart(ToWString(name), attributes);
}

extern "C" void EndHandler(void* user, const XML_Char*) { static_cast<DeviceConfig*>(user)->OnEnd(); }

extern "C" void TextHandler(void* user, const XML_Char* s, int len) {
  if (len <= 0) return;
  // Text runs are joined, so the chunk goes over whole.
  char16_t buffer[512];
  auto* config = static_cast<DeviceConfig*>(user);
  // UTF-16 never needs more units than UTF-8 has bytes (a three-byte character gives one unit, a
  // four-byte one gives two), so len units are enough room in either branch.
  if (static_cast<std::size_t>(len) <= std::size(buffer)) {
    config->OnText(buffer, ExpatToUtf16(s, static_cast<std::size_t>(len), buffer));
    return;
  }
  std::vector<char16_t> units(static_cast<std::size_t>(len));
  config->OnText(units.data(), ExpatToUtf16(s, units.size(), units.data()));
}

}  // namespace

// One expat parser, released with the object.
struct DeviceConfig::Feeder {
  explicit Feeder(DeviceConfig& config) : parser(XML_ParserCreate(nullptr)), owner(config) {
    if (parser == nullptr) return;
    // The handlers cast this pointer back to DeviceConfig*, so it must be the configuration itself
    // and not the Feeder.
    XML_SetUserData(parser, &config);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    XML_SetCharacterDataHandler(parser, TextHandler);
  }
  ~Feeder() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
  // A copy would free the same parser twice.
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  // False once expat reported an error.
  bool Feed(const char* data, std::size_t size, bool final) {
    // The constructor cannot report a failed parser creation, so the first Feed does it here, in
    // the same fields as a syntax error.
    if (parser == nullptr) {
      owner.last_.wellFormed = false;
      owner.last_.errorText = "out of memory";
      return false;
    }
    if (XML_Parse(parser, data, static_cast<int>(size), final ? 1 : 0) != XML_STATUS_ERROR) return true;
    // The error details are copied out now because the parser that holds them is freed when the
    // calling parse method returns.
    DeviceConfigParse& p = owner.last_;
    p.wellFormed = false;
    p.errorCode = static_cast<int>(XML_GetErrorCode(parser));
    const char* text = XML_ErrorString(XML_GetErrorCode(parser));
    p.errorText = text != nullptr ? text : "";
    p.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
    p.column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
    p.byteIndex = static_cast<long>(XML_GetCurrentByteIndex(parser));
    return false;
  }

  XML_Parser parser;
  DeviceConfig& owner;
};

DeviceConfig::DeviceConfig(DeviceConfigTarget& settings, OptionWords& words, WStringView oemInfo,
                           DeviceFileSystem& files)
    : settings_(settings), words_(words), oemInfo_(oemInfo), files_(files) {}

DeviceConfig::~DeviceConfig() = default;

std::span<const char> DeviceConfig::DefaultText() { return {kDefaultText, sizeof(kDefaultText)}; }

// The fallback path is returned without a check that it exists; ParseFile then reports a missing
// file by leaving opened false.
WString DeviceConfig::ConfigFilePath() const {
  const WString folder = files_.ProgramFolder();
  WString path = folder + u"\\thisdev.xml";
  if (!files_.Exists(path)) path = folder + u"\\devcfg.xml";
  return path;
}

void DeviceConfig::Load() {
  if (!ExpatIsUtf8()) {
    DebugPrint("DeviceConfig: expat is not the UTF-8 build, device configuration skipped");
    return;
  }
  const WString path = ConfigFilePath();
  // The order matters: a matching device element in the file clears the key map and overwrites
  // what the default set. A baud rate of 9600 in the file, for example, replaces the default's
  // 4800.
  ParseDefault();
  ParseFile(path);
}

// Clears only what belongs to one parse. gpsSeen_, folderSet_ and cutCount_ run on from the
// default to the file, and ApplyText depends on that for folders.
void DeviceConfig::ResetElementState() {
  inDevice_ = inButton_ = inFolder_ = inLcd_ = inGps_ = 0;
  inDllFunc_ = inDllCopy_ = inMin_ = inIo_ = 0;
  open_.clear();
  text_.clear();
  textCut_ = false;
  last_ = DeviceConfigParse{};
}

const DeviceConfigParse& DeviceConfig::ParseDefault() {
  ResetElementState();
  last_.opened = true;
  Feeder feeder(*this);
  // Expat reports an error at the stray end tag, so wellFormed is false on return although the
  // device element before it has already been handled. Load does not look at this result.
  feeder.Feed(kDefaultText, sizeof(kDefaultText), false);
  return last_;
}

const DeviceConfigParse& DeviceConfig::ParseFile(WStringView devicePath) {
  ResetElementState();
  Feeder feeder(*this);
  DeviceFile file = files_.Open(devicePath, FileOpen::Read);
  // With no file to open, the result has opened false but wellFormed still true, so both must be
  // looked at.
  if (!file) return last_;
  last_.opened = true;
  // The size is kept for diagnostics only; the loop below reads until a read returns nothing and
  // does not depend on it.
  const std::uint64_t size = file.Size().value_or(0);
  fileSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
  const std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(block.get(), kBlockSize, &got)) break;
    // The read that finds the end gives the empty final block.
    if (!feeder.Feed(block.get(), got, got == 0) || got == 0) break;
  }
  if (!last_.wellFormed)
    DebugPrint("DeviceConfig: %s: %s at line %lu, column %lu (byte %ld)", ToUtf8(devicePath).c_str(),
               last_.errorText.c_str(), last_.line, last_.column, last_.byteIndex);
  return last_;
}

const DeviceConfigParse& DeviceConfig::ParseBytes(std::span<const std::uint8_t> bytes) {
  ResetElementState();
  last_.opened = true;
  Feeder feeder(*this);
  fileSize_ = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  // The blocks a file of this content would give, without the copy.
  for (std::size_t offset = 0;;) {
    // At the end of the data this is 0, which makes the empty final block. 131073 bytes, for
    // example, go over as blocks of 131072, 1 and 0.
    const std::size_t got = std::min(kBlockSize, bytes.size() - offset);
    if (!feeder.Feed(reinterpret_cast<const char*>(bytes.data()) + offset, got, got == 0) || got == 0) break;
    offset += got;
  }
  return last_;
}

// Gives the open marker of a kind. Classify dereferences the result for every kind but Other, so a
// new kind needs a case here.
std::uint32_t* DeviceConfig::FlagOf(Kind kind) {
  switch (kind) {
    case Kind::Device: return &inDevice_;
    case Kind::Gps: return &inGps_;
    case Kind::Button: return &inButton_;
    case Kind::Folder: return &inFolder_;
    case Kind::Lcd: return &inLcd_;
    case Kind::Min: return &inMin_;
    case Kind::Io: return &inIo_;
    case Kind::DllFunc: return &inDllFunc_;
    case Kind::DllCopy: return &inDllCopy_;
    case Kind::Other: break;
  }
  return nullptr;
}

// Decides what an element means and applies its attributes at once; its text follows later through
// ApplyText. Children of lcd are recognised only while inLcd_ is set, and nothing is recognised
// outside a selected device.
DeviceConfig::Kind DeviceConfig::Classify(const WString& name,
                                          const std::vector<std::pair<WString, WString>>& attributes) {
  if (NameIs(name, u"device")) {
    if (inDevice_) return Kind::Other;  // a nested entry is only content of the selected one
    const WString* deviceName = Attribute(attributes, u"name");
    // The name must be a prefix of the OEM text, and unlike element names it is compared with
    // case. An empty name attribute therefore matches every device, while a missing one matches
    // none.
    if (deviceName == nullptr || oemInfo_.size() < deviceName->size() ||
        WStringView(oemInfo_).substr(0, deviceName->size()) != *deviceName)
      return Kind::Other;
    // A selected device starts with an empty key map, so its buttons replace those of an earlier
    // matching entry instead of adding to them.
    words_.keyMap.Clear();
    return Kind::Device;
  }
  if (!inDevice_) return Kind::Other;

  Kind kind = Kind::Other;
  if (NameIs(name, u"gps")) {
    kind = Kind::Gps;
  } else if (NameIs(name, u"button")) {
    kind = Kind::Button;
  } else if (NameIs(name, u"folder")) {
    kind = Kind::Folder;
  } else if (NameIs(name, u"lcd")) {
    kind = Kind::Lcd;
  } else if (inLcd_ && NameIs(name, u"min")) {
    kind = Kind::Min;
  } else if (inLcd_ && NameIs(name, u"io")) {
    kind = Kind::Io;
  } else if (inLcd_ && NameIs(name, u"dll")) {
    // The first of the two attributes decides what the text is.
    for (const auto& [n, v] : attributes) {
      if (EqualsNoCase(n, u"func")) {
        kind = Kind::DllFunc;
        break;
      }
      if (EqualsNoCase(n, u"c")) {
        // Any other value of c leaves the element as Other, and the loop still ends, so a func
        // attribute after it is not considered.
        if (v == u"1") kind = Kind::DllCopy;
        break;
      }
    }
  }
  // An element inside one of its own kind is only content.
  if (kind != Kind::Other && *FlagOf(kind) != 0) return Kind::Other;

  switch (kind) {
    case Kind::Gps:
      gpsSeen_ = true;
      if (const WString* port = Attribute(attributes, u"port"))
        settings_.SetPortName(Cut(*port, kConfigPortNameChars, cutCount_));
      if (const WString* baud = Attribute(attributes, u"baudrate"))
        settings_.SetBaudRate(static_cast<std::int32_t>(ParseNumber(*baud, false)));
      // Each gps element first turns the option off; only a text line starting with "1" turns it
      // on again in ApplyText.
      words_.SetBluetoothExternal(false);
      break;
    case Kind::Button: {
      const WString* action = Attribute(attributes, u"action");
      buttonAction_ = static_cast<std::uint8_t>(action != nullptr ? ParseNumber(*action, false) : 0);
      // A button without usable text must not inherit the key code of the one before it.
      buttonKey_ = 0;
      break;
    }
    case Kind::Lcd:
      if (const WString* cap = Attribute(attributes, u"cap"))
        words_.device.lcdCap = static_cast<std::int32_t>(ParseNumber(*cap, false));
      break;
    case Kind::Io:
      if (const WString* r = Attribute(attributes, u"r")) words_.device.lcdIoRegister = ParseNumber(*r, false);
      break;
    default: break;
  }
  return kind;
}

void DeviceConfig::OnStart(const WString& name, const std::vector<std::pair<WString, WString>>& attributes) {
  // The gathered text belongs to the parent, so it has to be applied before the new element is
  // pushed and becomes the top of open_.
  FlushText();
  const Kind kind = Classify(name, attributes);
  if (std::uint32_t* flag = FlagOf(kind)) *flag = 1;
  open_.push_back(kind);
}

void DeviceConfig::OnEnd() {
  // Must come before the pop: it sets buttonKey_ from the text, which the pair added below needs.
  // For action="1" with the text 0x83 that pair is key 131, action 1.
  FlushText();
  if (open_.empty()) return;
  const Kind kind = open_.back();
  open_.pop_back();
  if (std::uint32_t* flag = FlagOf(kind)) *flag = 0;
  if (kind == Kind::Button) {
    if (!words_.keyMap.Add(buttonKey_, buttonAction_)) ++cutCount_;
  } else if (kind == Kind::Device) {
    // Reached only for the selected device, since nested or unmatched ones are pushed as Other. If
    // the XML breaks before this end tag, values already applied are not saved from here.
    settings_.SaveFolders();
    settings_.SaveGpsPort();
    settings_.SaveAll(true);
  }
}

void DeviceConfig::OnText(const char16_t* text, std::size_t length) {
  if (open_.empty() || open_.back() == Kind::Other || open_.back() == Kind::Device || open_.back() == Kind::Lcd)
    return;  // no text of these is read
  // With 4000 characters held and 200 arriving, room is 96 and the rest is dropped. textCut_ makes
  // a run count once, however many chunks overflow it.
  const std::size_t room = kMaxTextRun - std::min(kMaxTextRun, text_.size());
  if (length > room) {
    if (!textCut_) ++cutCount_;
    textCut_ = true;
    length = room;
  }
  text_.append(text, length);
}

void DeviceConfig::FlushText() {
  if (text_.empty() || open_.empty()) {
    text_.clear();
    textCut_ = false;
    return;
  }
  const Kind kind = open_.back();
  WStringView rest = text_;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(u"\r\n");
    const WStringView line = rest.substr(0, end);
    // The limit is decimal 20, so tabs and line breaks fall below it but a space (32) does not.
    // Indented lines therefore get through, and the number and path readers skip their leading
    // blanks.
    if (!line.empty() && line[0] >= 20) ApplyText(kind, line);
    if (end == WStringView::npos) break;
    rest.remove_prefix(end + 1);
  }
  text_.clear();
  textCut_ = false;
}

void DeviceConfig::ApplyText(Kind kind, WStringView line) {
  switch (kind) {
    case Kind::Gps:
      if (line[0] == u'1') words_.SetBluetoothExternal(true);
      break;
    case Kind::Button: buttonKey_ = static_cast<std::uint8_t>(ParseNumber(line, true)); break;
    case Kind::Folder:
      // Folders already configured are left alone unless the first one is ":na". Once one folder
      // line has been applied, folderSet_ lets later lines replace it, even though the first
      // folder no longer reads ":na".
      if (folderSet_ || settings_.FirstSearchFolder() == u":na") {
        settings_.ParseFolders(line);
        folderSet_ = true;
      }
      break;
    case Kind::Min: words_.device.lcdMin = static_cast<std::int32_t>(ParseNumber(line, false)); break;
    case Kind::Io: words_.device.lcdIoValue = ParseNumber(line, true); break;
    case Kind::DllFunc: words_.device.lcdFunction = Cut(SkipBlanks(line), kConfigTextChars, cutCount_); break;
    case Kind::DllCopy: CopyToRoot(SkipBlanks(line)); break;
    default: break;
  }
}

// Places a file in the device root under its last path component: "\drivers\lcd.dll" becomes
// "\lcd.dll". Both slash kinds count as separators, and a path ending in one has no name and is
// refused.
void DeviceConfig::CopyToRoot(WStringView sourcePath) {
  if (sourcePath.size() > kMaxDevicePathChars) {
    ++cutCount_;
    DebugPrint("DeviceConfig: dll path too long, not copied");
    return;
  }
  // Only the file name names the target: a path in it must not reach
  // outside the root.
  const std::size_t slash = sourcePath.find_last_of(u"\\/");
  const WStringView name = slash == WStringView::npos ? sourcePath : sourcePath.substr(slash + 1);
  if (name.empty() || name == u"." || name == u"..") {
    DebugPrint("DeviceConfig: dll copy of \"%s\" refused: no file name", ToUtf8(sourcePath).c_str());
    return;
  }
  const WString target = u"\\" + WString(name);
  // An existing target ends the work silently, so repeated starts do not copy again.
  if (files_.Exists(target)) return;
  const FileStatus status = files_.CopyFile(sourcePath, target, true);
  if (!status)
    DebugPrint("DeviceConfig: copy of \"%s\" to the root failed: %s", ToUtf8(sourcePath).c_str(),
               FileErrorName(status.error));
}

void SettingsConfigTarget::SetPortName(WStringView name) {
  // Classify has already cut and counted long names; this bound holds for other callers of the
  // interface and is not counted.
  settings_.portName = WString(name.substr(0, kConfigPortNameChars));
}
void SettingsConfigTarget::SetBaudRate(std::int32_t baudRate) { settings_.baudRate = baudRate; }
WString SettingsConfigTarget::FirstSearchFolder() const { return settings_.folders[0]; }
void SettingsConfigTarget::ParseFolders(WStringView text) { settings_.ParseFolders(text); }
void SettingsConfigTarget::SaveFolders() { settings_.SaveFolders(); }
void SettingsConfigTarget::SaveGpsPort() { settings_.SaveGpsPort(); }
void SettingsConfigTarget::SaveAll(bool backup) { settings_.SaveAll(backup); }

DeviceConfig& TheDeviceConfig(DeviceConfigTarget& settings, OptionWords& words, WStringView oemInfo) {
  // The initialiser runs once, even if threads race to the first call, and the others wait until
  // Load has finished. Load must not call back into this function. settings and words are kept by
  // reference and must live as long as the process.
  static DeviceConfig* const config = [&] {
    auto* c = new DeviceConfig(settings, words, oemInfo, Files());
    c->Load();
    return c;
  }();
  return *config;
}

DeviceConfig& TheDeviceConfig(WStringView oemInfo) {
  // Allocated and never freed because the configuration, if this call creates it, holds a
  // reference to the target for good.
  static SettingsConfigTarget* const target = new SettingsConfigTarget(Settings::Instance());
  return TheDeviceConfig(*target, Settings::Instance().Words(), oemInfo);
}

}  // namespace qf
