#pragma once
// Running mean over the last N samples with a running sum, so that each add
// costs O(1). Two widths: a 64-bit sum for longitude and latitude (127
// positions overflow 32 bits) and a 32-bit one for altitude, speed and
// course. N comes from a 7-bit settings field, so the entries live inline
// and no average ever allocates.

#include <cstdint>
#include <type_traits>

namespace qf {

inline constexpr int kMaxAverageSamples = 127;

template <typename Value>
class MovingAverageOf {
  static_assert(std::is_same_v<Value, std::int32_t> || std::is_same_v<Value, std::int64_t>);

 public:
  // A requested capacity below 1 becomes 1, one above the 7-bit field's
  // maximum becomes that maximum.
  explicit MovingAverageOf(int capacity = 1) { SetCapacity(capacity); }

  void SetCapacity(int capacity) {
    capacity_ = capacity < 1 ? 1 : (capacity > kMaxAverageSamples ? kMaxAverageSamples : capacity);
    Reset();
  }

  void Add(std::int32_t sample) {
    const Value v = sample;
    if (wrapped_) sum_ = WrapSub(sum_, entries_[pos_]);
    entries_[pos_] = v;
    sum_ = Wrap(sum_, v);
    if (count_ < capacity_) ++count_;
    if (++pos_ == capacity_) {
      pos_ = 0;
      wrapped_ = true;
    }
  }

  // Clears the entries in use only: those past the capacity are never
  // read, and a change of capacity resets again. The smoothing resets four
  // averages at most fixes while moving.
  void Reset() {
    for (int i = 0; i < capacity_; ++i) entries_[i] = 0;
    sum_ = 0;
    count_ = 0;
    pos_ = 0;
    wrapped_ = false;
  }

  // sum / count truncated toward zero; 0 when empty.
  Value Mean() const { return count_ == 0 ? 0 : sum_ / count_; }

  // Adds a to every entry (the course average keeps its entries continuous
  // across north this way). The 32-bit form only, as the course uses it.
  void Shift(std::int32_t a) requires std::is_same_v<Value, std::int32_t> {
    for (int i = 0; i < capacity_; ++i) entries_[i] = Wrap(entries_[i], a);
    sum_ = Wrap(sum_, static_cast<Value>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(count_)));
  }

  bool Empty() const { return count_ == 0; }
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  Value sum() const { return sum_; }
  Value entry(int i) const { return entries_[i]; }

 private:
  // Two's-complement addition: nonsense samples (a damaged altitude field)
  // wrap the 32-bit sum as the fixed-width word would instead of being
  // undefined behaviour.
  static Value Wrap(Value a, Value b) {
    using U = std::make_unsigned_t<Value>;
    return static_cast<Value>(static_cast<U>(a) + static_cast<U>(b));
  }
  static Value WrapSub(Value a, Value b) {
    using U = std::make_unsigned_t<Value>;
    return static_cast<Value>(static_cast<U>(a) - static_cast<U>(b));
  }

  Value entries_[kMaxAverageSamples] = {};
  Value sum_ = 0;
  int capacity_ = 1;
  int count_ = 0;
  int pos_ = 0;
  bool wrapped_ = false;
};

using MovingAverage = MovingAverageOf<std::int32_t>;
using MovingAverage64 = MovingAverageOf<std::int64_t>;

}  // namespace qf
