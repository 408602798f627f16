/*
 * Holds the parts of the option words that are more than one bit test, along with the key map
 * filled by the device configuration. Setters read a whole word, change their bits and store it
 * back in separate steps, so they count on a single writing thread.
 */
#include "settings/OptionWords.h"

namespace qf {

const char16_t* OptionWordName(OptionWord word) {
  // Indexed by the enum value, so the order must match OptionWord.
  static constexpr const char16_t* kNames[kOptionWordCount] = {
      u"cfg1", u"cfg4", u"cfg5", u"cfg6", u"cfg7", u"cfg8", u"cfg10", u"cfg11", u"cfg12", u"cfg13", u"cfg14", u"cfg15"};
  return kNames[static_cast<std::size_t>(word)];
}

bool KeyMap::Add(std::uint8_t keyCode, std::uint8_t action) {
  if (count_ >= kCapacity) return false;
  entries_[count_++] = KeyMapping{keyCode, action};
  return true;
}

int KeyMap::Lookup(int keyCode) const {
  int action = -1;
  // The scan does not stop at a match, so the last duplicate wins: (131, 1) followed by (131, 14)
  // gives 14.
  for (std::size_t i = 0; i < count_; ++i)
    if (entries_[i].keyCode == keyCode) action = entries_[i].action;
  return action;
}

OptionWords::OptionWords() {
  for (auto& w : words_) w.store(0, std::memory_order_relaxed);
  Set(OptionWord::Cfg1, kInitialCfg1);
}

std::uint32_t OptionWords::Column(std::size_t i) const {
  return i < kListColumnWords ? Get(static_cast<OptionWord>(Index(OptionWord::Cfg10) + i)) : 0;
}

void OptionWords::SetColumn(std::size_t i, std::uint32_t value) {
  if (i < kListColumnWords) Set(static_cast<OptionWord>(Index(OptionWord::Cfg10) + i), value);
}

DistanceUnits OptionWords::Units() const {
  FormatSettings settings;
  settings.cfg1 = cfg1();
  return UnitsOf(settings);
}

CoordFormat OptionWords::Coordinates() const {
  FormatSettings settings;
  settings.cfg4 = cfg4();
  return CoordFormatOf(settings);
}

void OptionWords::SetInfoRows(bool upper, bool lower) {
  // From 0x00010000, upper alone gives 0x00070000: bit 18 and the combined bit 17 are added and
  // the rest stays.
  std::uint32_t w = cfg1() & ~(kCfg1UpperInfoRow | kCfg1LowerInfoRow | kCfg1AnyInfoRow);
  if (upper) w |= kCfg1UpperInfoRow;
  if (lower) w |= kCfg1LowerInfoRow;
  if (upper || lower) w |= kCfg1AnyInfoRow;
  Set(OptionWord::Cfg1, w);
}

void OptionWords::SetOrientation(std::uint32_t code) {
  // Only three bits are kept, so a code of 9 would be stored as 1.
  Set(OptionWord::Cfg4, WithBitField(cfg4(), kCfg4OrientationShift, 3, code));
}

void OptionWords::SetLastView(std::uint32_t index) {
  Set(OptionWord::Cfg4, WithBitField(cfg4(), kCfg4LastViewShift, 3, index));
}

void PublishFormatSettings(const OptionWords& words) { FollowFormatWords(&words); }

}  // namespace qf
