#pragma once
// One NMEA sentence cut in a single pass: the checksum computed and the
// field boundaries found while the bytes are read once, so that the
// handlers index their fields instead of searching for them.
//
// The rules are the parser's: the checksum is the XOR of the characters
// after the '$' up to the first '*', NUL or CR; the data part runs from
// after the first ',' to the first '*' (or the end) and is cut at every
// ','; the checksum text after the '*' is read as hexadecimal after
// blanks (nothing read gives 0, so a sentence without '*' whose XOR is 0
// passes, as it always has).

#include <cstdint>
#include <string_view>

namespace qf {

class NmeaSentence {
 public:
  // Fields a handler may index: the longest use is GSV's three header
  // fields and seventeen after them.
  static constexpr int kMaxFields = 24;

  // sentence: NUL-terminated, starting with '$' (the tag check comes first).
  explicit NmeaSentence(const char* sentence);

  bool ChecksumMatches() const { return given_ == sum_; }

  // Field i of the data part (0: the one after the tag); empty past the
  // end and from kMaxFields on.
  std::string_view Field(int i) const {
    if (i >= pieces_ || i >= kMaxFields) return {};
    const char* start = bounds_[i] + 1;
    return {start, static_cast<std::size_t>(bounds_[i + 1] - start)};
  }

  // How many fields a reader that stops at the end of the data part sees:
  // every piece, except an empty one after a last ','; at most kMaxFields.
  int Count() const {
    if (pieces_ > kMaxFields) return kMaxFields;
    return pieces_ - (pieces_ > 0 && bounds_[pieces_ - 1] + 1 == bounds_[pieces_]);
  }

 private:
  // Records the commas of [p, end) and returns the XOR of its bytes.
  std::uint8_t CutAndSum(const char* p, const char* end);

  // bounds_[k] is the ',' that opens field k, bounds_[pieces_] the end of
  // the data part ('*' or NUL). Only the first kMaxFields + 1 commas are
  // kept (pieces_ stops there): enough to end field kMaxFields - 1
  // wherever the data part ends.
  const char* bounds_[kMaxFields + 2];
  int pieces_ = 0;
  std::uint32_t given_ = 0;  // the checksum text's value (saturated)
  std::uint8_t sum_ = 0;     // the computed checksum
};

}  // namespace qf
