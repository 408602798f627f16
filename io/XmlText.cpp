#include "io/XmlText.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What an ASCII unit becomes, padded to seven bytes, with its length in the
// eighth: itself, an entity, or U+FFFD for the controls XML cannot hold.
struct AsciiOut {
  char bytes[7];
  std::uint8_t length;
};

constexpr auto kAsciiOut = [] {
  struct Table {
    AsciiOut v[128];
  } t{};
  for (int c = 0; c < 128; ++c) {
    AsciiOut& out = t.v[c];
    const char* text = nullptr;
    if (c == '&') {
      text = "&amp;";
    } else if (c == '\'') {
      text = "&apos;";
    } else if (c == '<') {
      text = "&lt;";
    } else if (c == '>') {
      text = "&gt;";
    } else if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) {
      text = "\xEF\xBF\xBD";
    }
    if (text == nullptr) {
      out.bytes[0] = static_cast<char>(c);
      out.length = 1;
      continue;
    }
    while (text[out.length] != 0) {
      out.bytes[out.length] = text[out.length];
      ++out.length;
    }
  }
  return t;
}();

// A unit becomes at most six bytes ("&apos;"; a pair's four for its two
// units); the 16 more let every step store whole words.
constexpr std::size_t RoomFor(std::size_t units) { return 6 * units + 16; }

void Put3(char* p, char32_t c) {
  p[0] = static_cast<char>(0xE0 | c >> 12);
  p[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  p[2] = static_cast<char>(0x80 | (c & 0x3F));
}

// Units of a WStringView.
struct WideUnits {
  const char16_t* text;
  char32_t operator()(std::size_t i) const { return text[i]; }
  const char* Bytes() const { return reinterpret_cast<const char*>(text); }
};

// Little-endian UTF-16 units of a text block.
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

// Writes what unit i becomes (with the next one, for a pair) at p and
// moves p past it; the units it took, 0 for the zero that ends the text.
template <bool stopAtZero, typename Units>
std::size_t PutUnit(char*& p, std::size_t i, std::size_t n, Units units) {
  const char32_t c = units(i);
  if (c < 0x800) {
    if (stopAtZero && c == 0) return 0;
    if constexpr (std::endian::native == std::endian::little) {
      // An ASCII unit's table entry or the two bytes of 0x80 ... 0x7FF,
      // both as a word with the length in its top byte, chosen without a
      // branch: in text the two kinds alternate unpredictably.
      std::uint64_t ascii;
      std::memcpy(&ascii, &kAsciiOut.v[c & 0x7F], sizeof ascii);
      const std::uint64_t two = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8 | std::uint64_t{2} << 56;
      const std::uint64_t isAscii = -std::uint64_t{c < 0x80};
      const std::uint64_t word = two ^ ((ascii ^ two) & isAscii);
      std::memcpy(p, &word, sizeof word);
      p += word >> 56;
    } else if (c < 0x80) {
      const AsciiOut& out = kAsciiOut.v[c];
      std::memcpy(p, out.bytes, out.length);
      p += out.length;
    } else {
      p[0] = static_cast<char>(0xC0 | c >> 6);
      p[1] = static_cast<char>(0x80 | (c & 0x3F));
      p += 2;
    }
    return 1;
  }
  if (c - 0xD800 >= 0x800) {  // no surrogate
    Put3(p, c >= 0xFFFE ? kReplacement : c);
    p += 3;
    return 1;
  }
  if (c < 0xDC00 && i + 1 < n) {
    const char32_t low = units(i + 1);
    if (low - 0xDC00 < 0x400) {
      const char32_t pair = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      p[0] = static_cast<char>(0xF0 | pair >> 18);
      p[1] = static_cast<char>(0x80 | (pair >> 12 & 0x3F));
      p[2] = static_cast<char>(0x80 | (pair >> 6 & 0x3F));
      p[3] = static_cast<char>(0x80 | (pair & 0x3F));
      p += 4;
      return 2;
    }
  }
  Put3(p, kReplacement);
  p += 3;
  return 1;
}

// Writes n units at p, which has room for RoomFor(n) bytes; returns the
// end. With stopAtZero the text ends at its first zero unit.
template <bool stopAtZero, typename Units>
char* Put(char* p, std::size_t n, Units units) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // Sixteen units at a time: packed to one byte each, where ASCII units
    // keep their value, 0x80 ... 0x7FFF saturate to 0xFF and from 0x8000
    // on (negative as 16-bit numbers) to 0. Every unit that is not copied
    // as it is lies below 0x20 or from 0x80 on (a negative byte), or is
    // '&' or '\'' (0x26, 0x27) or '<' or '>' (0x3C, 0x3E). TAB, LF and CR
    // are among the flagged ones and are copied by PutUnit.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i clearBit0 = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i clearBit1 = _mm_set1_epi8(static_cast<char>(0xFD));
    const __m128i ampOrApos = _mm_set1_epi8(0x26);
    const __m128i ltOrGt = _mm_set1_epi8(0x3C);
    const char* const bytes = units.Bytes();
    const auto pack = [bytes](std::size_t at) {
      return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at + 16)));
    };
    while (i + 16 <= n) {
      const __m128i packed = pack(i);
      const __m128i flagged =
          _mm_or_si128(_mm_cmpgt_epi8(space, packed),
                       _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(packed, clearBit0), ampOrApos),
                                    _mm_cmpeq_epi8(_mm_and_si128(packed, clearBit1), ltOrGt)));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged));
      // The units before the first flagged one are right as they are; what
      // is stored beyond them is overwritten next.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
      if (mask == 0) {
        p += 16;
        i += 16;
        continue;
      }
      // Each flagged unit of the sixteen in turn; after it the plain units
      // that follow are packed again from the text at their new place.
      // The next sixteen do not wait for what the flagged ones became.
      unsigned done = 0;
      bool nearEnd = false;
      do {
        const auto k = static_cast<unsigned>(std::countr_zero(mask));
        p += k - done;
        const std::size_t used = PutUnit<stopAtZero>(p, i + k, n, units);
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
    const std::size_t used = PutUnit<stopAtZero>(p, i, n, units);
    if (stopAtZero && used == 0) break;
    i += used;
  }
  return p;
}

template <bool stopAtZero, typename Units>
void AppendTo(std::string& out, std::size_t n, Units units) {
  const std::size_t size = out.size();
  out.resize(size + RoomFor(n));
  const char* end = Put<stopAtZero>(out.data() + size, n, units);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

template <bool stopAtZero, typename Units>
void AppendTo(StagingBuffer& out, std::size_t n, Units units) {
  out.End(Put<stopAtZero>(out.Room(RoomFor(n)), n, units));
}

}  // namespace

void AppendXmlText(std::string& out, WStringView text) { AppendTo<false>(out, text.size(), WideUnits{text.data()}); }

void AppendXmlText(StagingBuffer& out, WStringView text) {
  AppendTo<false>(out, text.size(), WideUnits{text.data()});
}

void AppendXmlTextFromBlock(std::string& out, const std::uint8_t* data, std::size_t bytes) {
  AppendTo<true>(out, bytes / 2, BlockUnits{data});
}

void AppendXmlTextFromBlock(StagingBuffer& out, const std::uint8_t* data, std::size_t bytes) {
  AppendTo<true>(out, bytes / 2, BlockUnits{data});
}

std::string XmlText(WStringView text) {
  std::string out;
  AppendXmlText(out, text);
  return out;
}

}  // namespace qf
