#pragma once
// The one-pass loop the writers' text conversions share: a UTF-16 text is
// decoded, converted and escaped into a buffer with room for its longest
// form. Units that a rule copies as they are (plain ASCII) go sixteen at a
// time; every other unit goes through the rule's own step.
//
// A rule is a class with
//   static __m128i Flagged(__m128i bytes)  (with SSE2) 0xFF in every byte
//       whose unit the rule does not copy as it is; bytes are the units
//       packed with unsigned saturation: ASCII units keep their value,
//       0x80 ... 0x7FFF become 0xFF, from 0x8000 on 0 (so a rule must flag
//       0, everything below 0x20 and everything from 0x80 on at least
//       where it does not copy them);
//   template <bool stopAtZero, class Units>
//   static std::size_t Put(char*& p, std::size_t i, std::size_t n, Units units)
//       writes what unit i (with i + 1 for a pair) becomes, moves p past
//       it and returns the units it took, 0 for a zero with stopAtZero;
//       it may store up to 8 bytes however many it keeps.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qf::text_runs {

// Units of a char16_t array.
struct WideUnits {
  const char16_t* text;
  char32_t operator()(std::size_t i) const { return text[i]; }
  const char* Bytes() const { return reinterpret_cast<const char*>(text); }
};

// Little-endian UTF-16 units of a tour file's text block.
struct BlockUnits {
  const std::uint8_t* data;
  char32_t operator()(std::size_t i) const {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint16_t unit;
      std::memcpy(&unit, data + 2 * i, sizeof unit);
      return unit;
    }
    return static_cast<char32_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  const char* Bytes() const { return reinterpret_cast<const char*>(data); }
};

// Writes n units from i on at p, which has room for what they may become
// and 16 bytes more; returns the end. With stopAtZero the text ends at its
// first zero unit.
template <class Rule, bool stopAtZero, class Units>
char* Convert(char* p, std::size_t i, std::size_t n, Units units) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const char* const bytes = units.Bytes();
    const auto pack = [bytes](std::size_t at) {
      return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at + 16)));
    };
    while (i + 16 <= n) {
      const __m128i packed = pack(i);
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(Rule::Flagged(packed)));
      // The units before the first flagged one are right as they are; what
      // is stored beyond them is overwritten next.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
      if (mask == 0) {
        p += 16;
        i += 16;
        continue;
      }
      // Each flagged unit of the sixteen in turn; after it the plain units
      // that follow are packed again from the text at their new place, so
      // the next sixteen never wait for what the flagged ones became.
      unsigned done = 0;
      bool nearEnd = false;
      do {
        const auto k = static_cast<unsigned>(std::countr_zero(mask));
        p += k - done;
        const std::size_t used = Rule::template Put<stopAtZero>(p, i + k, n, units);
        if (stopAtZero && used == 0) return p;
        done = k + static_cast<unsigned>(used);
        mask &= ~0u << done;
        if (i + done + 16 > n) {
          nearEnd = true;  // the rest is left to the loop below
          break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pack(i + done));
      } while (mask != 0);
      if (nearEnd) {
        i += done;
        break;
      }
      if (done < 16) {
        p += 16 - done;
        done = 16;
      }
      i += done;  // 17 when a pair's second half began the next sixteen
    }
  }
#endif
  while (i < n) {
    const std::size_t used = Rule::template Put<stopAtZero>(p, i, n, units);
    if (stopAtZero && used == 0) break;
    i += used;
  }
  return p;
}

}  // namespace qf::text_runs
