#pragma once
// The device configuration: settings a handheld needs but its user cannot be
// expected to find (the built-in receiver's port, hardware buttons, the
// backlight controller, data folders), read from XML and selected by the
// platform's OEM text.
//
// A built-in default for one named device is parsed first, then
// "thisdev.xml" (or, when that is missing, "devcfg.xml") of the program
// folder. Only the contents of a `device` element whose name begins the OEM
// text apply; the end of such an element saves the settings, so the values
// persist and a later start without the file keeps them.
//
// Reading rules worth knowing:
// - Element and attribute names compare without regard to case; attributes
//   are found by name, in any order.
// - The text of an element is what lies directly inside it. It is taken line
//   by line: a line whose first character is below 20 (a layout line break or
//   tab) is skipped, and each other line replaces the value before it.
// - Values longer than their fields are cut (port name 15, texts 259
//   characters); texts longer than kMaxTextRun characters are cut; button
//   elements beyond the key map's 16 pairs are dropped. Each counts in
//   cutCount().
// - `<dll c="1">path</dll>` copies the file at path into the device root
//   under its own file name, never over an existing file. Only the last
//   path component is used for the target, so the copy cannot land outside
//   the root; "", "." and ".." are refused.
// - Malformed XML stops the parse at the error; what was applied stays.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;
class OptionWords;
class Settings;

// The settings-store operations the configuration uses (Settings provides
// them; the program wires it in).
class DeviceConfigTarget {
 public:
  virtual ~DeviceConfigTarget() = default;
  // The GPS port name, at most kConfigPortNameChars characters.
  virtual void SetPortName(WStringView name) = 0;
  virtual void SetBaudRate(std::int32_t baudRate) = 0;
  // The current first search folder (":na" lets a `folder` element apply).
  virtual WString FirstSearchFolder() const = 0;
  // Replaces the search folders from a "Folders" text.
  virtual void ParseFolders(WStringView text) = 0;
  virtual void SaveFolders() = 0;
  virtual void SaveGpsPort() = 0;
  virtual void SaveAll(bool backup) = 0;
};

// The settings store itself as the target.
class SettingsConfigTarget final : public DeviceConfigTarget {
 public:
  explicit SettingsConfigTarget(Settings& settings) : settings_(settings) {}
  void SetPortName(WStringView name) override;
  void SetBaudRate(std::int32_t baudRate) override;
  WString FirstSearchFolder() const override;
  void ParseFolders(WStringView text) override;
  void SaveFolders() override;
  void SaveGpsPort() override;
  void SaveAll(bool backup) override;

 private:
  Settings& settings_;
};

inline constexpr std::size_t kConfigPortNameChars = kMaxPath - 1;  // the settings field, without its NUL
inline constexpr std::size_t kConfigTextChars = kMaxPath - 1;

// Outcome of one parse, for diagnostics.
struct DeviceConfigParse {
  bool opened = false;     // the text was there (a file that could be opened)
  bool wellFormed = true;  // expat reported no error
  int errorCode = 0;       // XML_Error
  std::string errorText;   // XML_ErrorString
  unsigned long line = 0;
  unsigned long column = 0;
  long byteIndex = -1;
};

class DeviceConfig {
 public:
  // Files are read in blocks of this size.
  static constexpr std::size_t kBlockSize = 131072;
  // Longest text run kept for one element, in characters.
  static constexpr std::size_t kMaxTextRun = 4096;

  // Nothing is read until Load (or a Parse call).
  DeviceConfig(DeviceConfigTarget& settings, OptionWords& words, WStringView oemInfo, DeviceFileSystem& files);
  ~DeviceConfig();
  DeviceConfig(const DeviceConfig&) = delete;
  DeviceConfig& operator=(const DeviceConfig&) = delete;

  // The start-up load: the built-in default, then the program folder's
  // "thisdev.xml" or "devcfg.xml". Nothing at all when the linked expat is
  // not the UTF-16 build.
  void Load();

  // The steps of Load on their own.
  // The built-in text, fed as its 403 bytes (NUL included), not final.
  const DeviceConfigParse& ParseDefault();
  // A file (device path), in kBlockSize blocks and a final empty block.
  const DeviceConfigParse& ParseFile(WStringView devicePath);
  // Bytes fed exactly as a file of that content.
  const DeviceConfigParse& ParseBytes(std::span<const std::uint8_t> bytes);

  // The program folder's configuration file: "thisdev.xml", or
  // "devcfg.xml" when that does not exist.
  WString ConfigFilePath() const;

  // The built-in default configuration, with its terminating NUL.
  static std::span<const char> DefaultText();

  const DeviceConfigParse& LastParse() const { return last_; }
  std::uint32_t fileSize() const { return fileSize_; }
  bool gpsSeen() const { return gpsSeen_; }
  bool folderSet() const { return folderSet_; }
  bool inDevice() const { return inDevice_ != 0; }
  // Values cut or dropped to fit their fields, over all parses.
  std::uint32_t cutCount() const { return cutCount_; }

  // Expat's callbacks (public for the C trampolines only).
  void OnStart(const WString& name, const std::vector<std::pair<WString, WString>>& attributes);
  void OnEnd();
  void OnText(const char16_t* text, std::size_t length);

 private:
  enum class Kind { Other, Device, Gps, Button, Folder, Lcd, Min, Io, DllFunc, DllCopy };
  struct Feeder;

  Kind Classify(const WString& name, const std::vector<std::pair<WString, WString>>& attributes);
  void FlushText();
  void ApplyText(Kind kind, WStringView line);
  void CopyToRoot(WStringView sourcePath);
  void ResetElementState();
  std::uint32_t* FlagOf(Kind kind);  // null for Other

  DeviceConfigTarget& settings_;
  OptionWords& words_;
  WString oemInfo_;
  DeviceFileSystem& files_;

  // Parser state.
  std::uint32_t fileSize_ = 0;
  std::uint32_t inDevice_ = 0, inButton_ = 0, inFolder_ = 0, inLcd_ = 0, inGps_ = 0;
  std::uint32_t inDllFunc_ = 0, inDllCopy_ = 0, inMin_ = 0, inIo_ = 0;
  bool gpsSeen_ = false;
  bool folderSet_ = false;
  std::uint32_t cutCount_ = 0;

  std::vector<Kind> open_;  // one entry per open element
  WString text_;            // character data since the last tag
  bool textCut_ = false;
  std::uint8_t buttonAction_ = 0;
  std::uint8_t buttonKey_ = 0;
  DeviceConfigParse last_;
};

// The process-wide configuration, created and loaded (from the installed
// file system, Files()) by the first call; later calls return it and ignore
// their arguments. Never freed.
DeviceConfig& TheDeviceConfig(DeviceConfigTarget& settings, OptionWords& words, WStringView oemInfo);
// The same for the process-wide settings and their option words.
DeviceConfig& TheDeviceConfig(WStringView oemInfo);

}  // namespace qf
