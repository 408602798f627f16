#pragma once
// The application frame's settings words: cfg1, cfg4 ... cfg8 and the six
// list-column words cfg10 ... cfg15, each a 32-bit bit field stored in one
// registry value, plus the recording step derived from cfg7, the hardware
// key map and the backlight fields of the device configuration.
//
// The words are written on the user-interface thread and read by the GPS
// reader thread (cfg1, cfg5, cfg6) while it parses, so each is an atomic
// 32-bit word; relaxed loads are all the readers need. The key map and the
// device fields belong to the user-interface thread alone.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "geo/Formats.h"
#include "platform/Text.h"

namespace qf {

// The words, in the order of their registry values.
enum class OptionWord { Cfg1, Cfg4, Cfg5, Cfg6, Cfg7, Cfg8, Cfg10, Cfg11, Cfg12, Cfg13, Cfg14, Cfg15 };
inline constexpr std::size_t kOptionWordCount = 12;
inline constexpr std::array<OptionWord, kOptionWordCount> kAllOptionWords = {
    OptionWord::Cfg1,  OptionWord::Cfg4,  OptionWord::Cfg5,  OptionWord::Cfg6,  OptionWord::Cfg7,  OptionWord::Cfg8,
    OptionWord::Cfg10, OptionWord::Cfg11, OptionWord::Cfg12, OptionWord::Cfg13, OptionWord::Cfg14, OptionWord::Cfg15};
// "cfg1" ... "cfg15".
const char16_t* OptionWordName(OptionWord word);

inline constexpr std::size_t kListColumnWords = 6;  // cfg10 ... cfg15

// The frame's values before any settings are loaded.
inline constexpr std::uint32_t kInitialCfg1 = 0x00010000;
// cfg5 when its registry value is missing: N 5, averaging on, T 2 km/h, bit 15.
inline constexpr std::uint32_t kDefaultCfg5 = 0x00008285;
// cfg6 as the settings loader always sets it: NC 4, on, TC 2 km/h, RC 20 km/h.
inline constexpr std::uint32_t kDefaultCfg6 = 0x28000284;
inline constexpr std::uint32_t kInitialRecordingStep = 100;

// cfg1
inline constexpr std::uint32_t kCfg1StaticNavigation = 0x00000001;
inline constexpr std::uint32_t kCfg1SplitHorizontal = 0x00000002;
inline constexpr std::uint32_t kCfg1SplitVertical = 0x00000004;
inline constexpr std::uint32_t kCfg1InfoRowLayout = 0x00010000;
inline constexpr std::uint32_t kCfg1AnyInfoRow = 0x00020000;
inline constexpr std::uint32_t kCfg1UpperInfoRow = 0x00040000;
inline constexpr std::uint32_t kCfg1LowerInfoRow = 0x00080000;
inline constexpr std::uint32_t kCfg1ProfileKeepsLayout = 0x00100000;
inline constexpr std::uint32_t kCfg1SetupPending = 0x00400000;  // bit 22, cleared by the set-up
inline constexpr std::uint32_t kCfg1InfoRowUtm = 0x04000000;
// cfg1 as the set-up leaves it, 0x83EF0018; its lowest three bits are kept
// from before.
inline constexpr std::uint32_t kCfg1ResetValue = 0x83EF0018;
inline constexpr std::uint32_t kCfg1KeptByReset = 0x00000007;

// cfg4 (the coordinate format, bits 20-21, is kCfg4CoordMask of geo/Formats.h)
inline constexpr std::uint32_t kCfg4DestinationGuide = 0x00000400;
inline constexpr std::uint32_t kCfg4BluetoothExternal = 0x00400000;  // also automatic reconnection
inline constexpr int kCfg4OrientationShift = 24;                     // bits 24-26
inline constexpr int kCfg4LastViewShift = 27;                        // bits 27-29: 0 ... 5 = commands 40003 ... 40008

// cfg5 (the averaging word)
inline constexpr std::uint32_t kCfg5Averaging = 0x00000080;
inline constexpr std::uint32_t kCfg5CourseOverGround = 0x00010000;

// cfg6 (course averaging and the motion filter)
inline constexpr std::uint32_t kCfg6MotionFilter = 0x00000080;
// The value the loader always gives it: 4 samples, on, 2 km/h, restart 20 km/h.
inline constexpr std::uint32_t kCfg6Fixed = 0x28000284;

// cfg7
inline constexpr std::uint32_t kCfg7NavigationSound = 0x00000010;
inline constexpr std::uint32_t kCfg7CacheCoordinates = 0x00000020;
inline constexpr int kCfg7StepSelectShift = 6;  // bits 6-8: 1 -> 50, 2 -> 25, else bits 9-31
inline constexpr int kCfg7StepShift = 9;        // bits 9-31

// cfg8 (backlight and touch lock)
inline constexpr std::uint32_t kCfg8BacklightControl = 0x00000020;
inline constexpr std::uint32_t kCfg8LockTouchWhileDimmed = 0x00000040;
inline constexpr std::uint32_t kCfg8AutoDim = 0x00000080;
inline constexpr int kCfg8DimDelayShift = 8;      // bits 8-23, seconds
inline constexpr int kCfg8NormalLevelShift = 24;  // bits 24-27, 1 ... 6
inline constexpr int kCfg8DimmedLevelShift = 28;  // bits 28-31, 0 ... 5

// Bits first ... first + count - 1 of word.
constexpr std::uint32_t BitField(std::uint32_t word, int first, int count) {
  return (word >> first) & ((count >= 32 ? 0u : (1u << count)) - 1u);
}
constexpr std::uint32_t WithBitField(std::uint32_t word, int first, int count, std::uint32_t value) {
  const std::uint32_t mask = ((count >= 32 ? 0u : (1u << count)) - 1u) << first;
  return (word & ~mask) | ((value << first) & mask);
}

// The hardware-button mapping of the device configuration.
struct KeyMapping {
  std::uint8_t keyCode = 0;
  std::uint8_t action = 0;
};

class KeyMap {
 public:
  static constexpr std::size_t kCapacity = 16;

  void Clear() { count_ = 0; }
  // Appends a pair; false (and nothing kept) when the map is full.
  bool Add(std::uint8_t keyCode, std::uint8_t action);
  // The action of the last pair with this key code, -1 when none.
  int Lookup(int keyCode) const;
  std::size_t Count() const { return count_; }
  const KeyMapping& At(std::size_t i) const { return entries_[i]; }

 private:
  std::array<KeyMapping, kCapacity> entries_{};
  std::size_t count_ = 0;
};

// Backlight fields the device configuration fills in.
struct DeviceFields {
  std::int32_t lcdCap = 0;  // -1: the platform has no controllable backlight
  std::int32_t lcdMin = 0;
  std::uint32_t lcdIoRegister = 0;
  std::uint32_t lcdIoValue = 0;
  WString lcdFunction;
};

class OptionWords final : public FormatWordSource {
 public:
  OptionWords();
  OptionWords(const OptionWords&) = delete;
  OptionWords& operator=(const OptionWords&) = delete;

  // --- whole words ---
  std::uint32_t Get(OptionWord word) const { return words_[Index(word)].load(std::memory_order_relaxed); }
  void Set(OptionWord word, std::uint32_t value) { words_[Index(word)].store(value, std::memory_order_relaxed); }
  void SetBits(OptionWord word, std::uint32_t mask, bool on) { Set(word, on ? Get(word) | mask : Get(word) & ~mask); }
  bool Has(OptionWord word, std::uint32_t mask) const { return (Get(word) & mask) != 0; }

  std::uint32_t cfg1() const { return Get(OptionWord::Cfg1); }
  std::uint32_t cfg4() const { return Get(OptionWord::Cfg4); }
  std::uint32_t cfg5() const { return Get(OptionWord::Cfg5); }
  std::uint32_t cfg6() const { return Get(OptionWord::Cfg6); }
  std::uint32_t cfg7() const { return Get(OptionWord::Cfg7); }
  std::uint32_t cfg8() const { return Get(OptionWord::Cfg8); }
  // i = 0 ... 5 for cfg10 ... cfg15.
  std::uint32_t Column(std::size_t i) const;
  void SetColumn(std::size_t i, std::uint32_t value);

  // --- cfg1 ---
  bool StaticNavigation() const { return Has(OptionWord::Cfg1, kCfg1StaticNavigation); }
  void SetStaticNavigation(bool on) { SetBits(OptionWord::Cfg1, kCfg1StaticNavigation, on); }
  bool SplitHorizontal() const { return Has(OptionWord::Cfg1, kCfg1SplitHorizontal); }
  bool SplitVertical() const { return Has(OptionWord::Cfg1, kCfg1SplitVertical); }
  DistanceUnits Units() const;
  bool UpperInfoRow() const { return Has(OptionWord::Cfg1, kCfg1UpperInfoRow); }
  bool LowerInfoRow() const { return Has(OptionWord::Cfg1, kCfg1LowerInfoRow); }
  bool AnyInfoRow() const { return Has(OptionWord::Cfg1, kCfg1AnyInfoRow); }
  // Sets bits 18 and 19 and keeps bit 17 equal to their OR.
  void SetInfoRows(bool upper, bool lower);
  bool InfoRowUtm() const { return Has(OptionWord::Cfg1, kCfg1InfoRowUtm); }
  bool ProfileKeepsLayout() const { return Has(OptionWord::Cfg1, kCfg1ProfileKeepsLayout); }

  // --- cfg4 ---
  CoordFormat Coordinates() const;
  bool DestinationGuide() const { return Has(OptionWord::Cfg4, kCfg4DestinationGuide); }
  void SetDestinationGuide(bool on) { SetBits(OptionWord::Cfg4, kCfg4DestinationGuide, on); }
  bool BluetoothExternal() const { return Has(OptionWord::Cfg4, kCfg4BluetoothExternal); }
  void SetBluetoothExternal(bool on) { SetBits(OptionWord::Cfg4, kCfg4BluetoothExternal, on); }
  std::uint32_t Orientation() const { return BitField(cfg4(), kCfg4OrientationShift, 3); }
  void SetOrientation(std::uint32_t code);
  std::uint32_t LastView() const { return BitField(cfg4(), kCfg4LastViewShift, 3); }
  void SetLastView(std::uint32_t index);

  // --- cfg5 ---
  int AverageSamples() const { return static_cast<int>(BitField(cfg5(), 0, 7)); }
  bool Averaging() const { return Has(OptionWord::Cfg5, kCfg5Averaging); }
  int AverageSpeedKmh() const { return static_cast<int>(BitField(cfg5(), 8, 7)); }
  bool CourseOverGround() const { return Has(OptionWord::Cfg5, kCfg5CourseOverGround); }

  // --- cfg6 ---
  int CourseSamples() const { return static_cast<int>(BitField(cfg6(), 0, 7)); }
  bool MotionFilter() const { return Has(OptionWord::Cfg6, kCfg6MotionFilter); }
  int MotionThresholdKmh() const { return static_cast<int>(BitField(cfg6(), 8, 7)); }
  int CourseRestartKmh() const { return static_cast<int>(BitField(cfg6(), 25, 7)); }

  // --- cfg7 ---
  bool NavigationSound() const { return Has(OptionWord::Cfg7, kCfg7NavigationSound); }
  bool CacheCoordinates() const { return Has(OptionWord::Cfg7, kCfg7CacheCoordinates); }

  // --- cfg8 ---
  bool BacklightControl() const { return Has(OptionWord::Cfg8, kCfg8BacklightControl); }
  bool LockTouchWhileDimmed() const { return Has(OptionWord::Cfg8, kCfg8LockTouchWhileDimmed); }
  bool AutoDim() const { return Has(OptionWord::Cfg8, kCfg8AutoDim); }
  std::uint32_t DimDelaySeconds() const { return BitField(cfg8(), kCfg8DimDelayShift, 16); }
  std::uint32_t NormalLevel() const { return BitField(cfg8(), kCfg8NormalLevelShift, 4); }
  std::uint32_t DimmedLevel() const { return BitField(cfg8(), kCfg8DimmedLevelShift, 4); }

  // --- list columns (cfg10 ... cfg15) ---
  std::uint32_t ColumnField(std::size_t i) const { return BitField(Column(i), 0, 4); }
  std::uint32_t ColumnWidth(std::size_t i) const { return BitField(Column(i), 4, 12); }

  // What the formatters read while they follow these words.
  std::uint32_t FormatCfg1() const override { return cfg1(); }
  std::uint32_t FormatCfg4() const override { return cfg4(); }

  // --- derived and frame state set by the settings loader ---
  std::uint32_t RecordingStep() const { return recordingStep_.load(std::memory_order_relaxed); }
  void SetRecordingStep(std::uint32_t step) { recordingStep_.store(step, std::memory_order_relaxed); }
  // The frame's two info-row flags, taken from cfg1 bits 18 and 19 at load.
  bool upperRowFlag = false;
  bool lowerRowFlag = false;

  // --- device configuration ---
  KeyMap keyMap;
  DeviceFields device;

 private:
  static std::size_t Index(OptionWord word) { return static_cast<std::size_t>(word); }
  std::array<std::atomic<std::uint32_t>, kOptionWordCount> words_;
  std::atomic<std::uint32_t> recordingStep_{kInitialRecordingStep};
};

// Makes the formatters (geo/Formats.h) follow the words: every text made
// afterwards reads their cfg1 and cfg4 as they are then. The words must
// outlive the following (SetFormatSettings or FollowFormatWords ends it).
void PublishFormatSettings(const OptionWords& words);

}  // namespace qf
