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

char* Digits(char* out, std::uint64_t value, int width) {
  char text[24];
  char* end = std::to_chars(text, text + sizeof text, value).ptr;
  for (auto n = end - text; n < width; ++n) *out++ = '0';
  for (char* p = text; p != end; ++p) *out++ = *p;
  return out;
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
    out = Digits(out, rounded / kPowers[decimals], 1);
    if (decimals > 0) {
      *out++ = '.';
      out = Digits(out, rounded % kPowers[decimals], decimals);
    }
    return out;
  }
  const std::to_chars_result r = std::to_chars(out, out + kFixedTextMax, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) return r.ptr;
  const int n = std::snprintf(out, kFixedTextMax, "%.*f", decimals, value);
  return out + (n > 0 ? n : 0);
}

}  // namespace qf
