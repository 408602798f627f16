#include "io/XmlText.h"

#include <bit>
#include <cstring>

#include "io/TextRuns.h"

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

// The XML rule for the loop of TextRuns.h.
struct XmlRule {
#if defined(__SSE2__)
  // Flagged: everything below 0x20 and from 0x80 on (negative bytes; TAB,
  // LF and CR among them, copied by Put), '&' and '\'' (0x26, 0x27), '<'
  // and '>' (0x3C, 0x3E).
  static __m128i Flagged(__m128i packed) {
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i clearBit0 = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i clearBit1 = _mm_set1_epi8(static_cast<char>(0xFD));
    const __m128i ampOrApos = _mm_set1_epi8(0x26);
    const __m128i ltOrGt = _mm_set1_epi8(0x3C);
    return _mm_or_si128(_mm_cmpgt_epi8(space, packed),
                        _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(packed, clearBit0), ampOrApos),
                                     _mm_cmpeq_epi8(_mm_and_si128(packed, clearBit1), ltOrGt)));
  }
#endif

  // Writes what unit i becomes (with the next one, for a pair) at p and
  // moves p past it; the units it took, 0 for the zero that ends the text.
  template <bool stopAtZero, typename Units>
  static std::size_t Put(char*& p, std::size_t i, std::size_t n, Units units) {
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
};

template <bool stopAtZero, typename Units>
void AppendTo(std::string& out, std::size_t n, Units units) {
  const std::size_t size = out.size();
  out.resize(size + RoomFor(n));
  const char* end = text_runs::Convert<XmlRule, stopAtZero>(out.data() + size, 0, n, units);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

template <bool stopAtZero, typename Units>
void AppendTo(StagingBuffer& out, std::size_t n, Units units) {
  out.End(text_runs::Convert<XmlRule, stopAtZero>(out.Room(RoomFor(n)), 0, n, units));
}

}  // namespace

void AppendXmlText(std::string& out, WStringView text) {
  AppendTo<false>(out, text.size(), text_runs::WideUnits{text.data()});
}

void AppendXmlText(StagingBuffer& out, WStringView text) {
  AppendTo<false>(out, text.size(), text_runs::WideUnits{text.data()});
}

void AppendXmlTextFromBlock(std::string& out, const std::uint8_t* data, std::size_t bytes) {
  AppendTo<true>(out, bytes / 2, text_runs::BlockUnits{data});
}

void AppendXmlTextFromBlock(StagingBuffer& out, const std::uint8_t* data, std::size_t bytes) {
  AppendTo<true>(out, bytes / 2, text_runs::BlockUnits{data});
}

std::string XmlText(WStringView text) {
  std::string out;
  AppendXmlText(out, text);
  return out;
}

}  // namespace qf
