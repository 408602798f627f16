#include "platform/FixedText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qf {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kPowers[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull};

// The digits of value (out has room for them all).
char* Digits(char* out, std::uint64_t value) { return std::to_chars(out, out + 20, value).ptr; }

// Exactly width digits of value (< 10^width), leading zeros included,
// written from the last one back: no scratch buffer, no second copy.
char* FractionDigits(char* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

char* FormatFixed(char* out, double value, int decimals) {
  // The exact value m * 2^e times 10^decimals is m * 10^decimals (at most
  // 53 + 50 bits) shifted right by -e: rounded exactly, half to even.
  // Values whose result passes 63 bits, NaN and infinities go to to_chars,
  // which formats as printf does.
  if (decimals >= 0 && decimals <= 15 && std::isfinite(value) && std::fabs(value) < 1099511627776.0 &&
      std::fabs(value) * static_cast<double>(kPowers[decimals]) < 9e18) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int e = biased == 0 ? -1074 : biased - 1075;
    const Wide scaled = static_cast<Wide>(m) * kPowers[decimals];
    // Below 2^40 the exponent is negative.
    std::uint64_t rounded;
    if (-e >= 120) {
      rounded = 0;  // below 2^-67 times a power of ten: rounds to 0
    } else {
      const int shift = -e;
      Wide q = scaled >> shift;
      const Wide rest = scaled - (q << shift);
      const Wide half = static_cast<Wide>(1) << (shift - 1);
      if (rest > half || (rest == half && (q & 1) != 0)) ++q;
      rounded = static_cast<std::uint64_t>(q);
    }
    if (std::signbit(value)) *out++ = '-';
    // One division for both parts.
    const std::uint64_t whole = rounded / kPowers[decimals];
    out = Digits(out, whole);
    if (decimals > 0) {
      *out++ = '.';
      out = FractionDigits(out, rounded - whole * kPowers[decimals], decimals);
    }
    return out;
  }
  const std::to_chars_result r = std::to_chars(out, out + kFixedTextMax, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) return r.ptr;
  const int n = std::snprintf(out, kFixedTextMax, "%.*f", decimals, value);
  return out + (n > 0 ? n : 0);
}

}  // namespace qf
