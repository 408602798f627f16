/*
 * Turns UTF-8 into UTF-16 in one forward pass. Runs of ASCII go through block loops; any other
 * character, or a byte of a short tail, is decoded singly before the blocks are tried again.
 * ExpatToWString wraps this for terminated strings.
 */
#include "platform/ExpatText.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qf {

std::size_t ExpatToUtf16(const XML_Char* text, std::size_t length, char16_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0, n = 0;
  while (i < length) {
#ifdef __SSE2__
    // Sixteen bytes at a time, widened as if ASCII (out has room: n <= i);
    // the units from the first other byte on are written again below.
    while (i + 16 <= length) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bytes));
      if (mask == 0) {
        i += 16;
        n += 16;
        continue;
      }
      // Bit k of mask is the top bit of byte k, so the lowest set bit counts the ASCII bytes
      // before it: mask 0x0008 keeps 3 units and leaves byte 3 to the decoder.
      const unsigned ascii = static_cast<unsigned>(__builtin_ctz(mask));
      i += ascii;
      n += ascii;
      break;
    }
#endif
    // Plain ASCII eight bytes at a time.
    while (i + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) out[n + k] = static_cast<char16_t>(s[i + k]);
      i += 8;
      n += 8;
    }
    // The block loops may have used up the input; s[i] would then lie past its end.
    if (i >= length) break;
    const unsigned c = s[i];
    if (c < 0x80) {
      out[n++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Each branch tests rest before cont, so no byte beyond length is read.
    const std::size_t rest = length - i;
    const auto cont = [&](std::size_t k) { return (s[i + k] & 0xC0) == 0x80; };
    // Lead bytes 0xC0 and 0xC1 could only encode ASCII overlong, so they are refused. C3 A9 gives
    // 0x00E9.
    if (c >= 0xC2 && c < 0xE0 && rest >= 2 && cont(1)) {
      out[n++] = static_cast<char16_t>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0 && rest >= 3 && cont(1) && cont(2)) {
      out[n++] = static_cast<char16_t>((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    } else if (const std::uint32_t v = rest >= 4 ? (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 |
                                                      (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu)
                                                : 0;
               c >= 0xF0 && c < 0xF5 && rest >= 4 && cont(1) && cont(2) && cont(3) && v >= 0x10000 &&
               v <= 0x10FFFF) {
      // U+1F600 leaves w = 0xF600, written as D83D DE00.
      const std::uint32_t w = v - 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 | w >> 10);
      out[n++] = static_cast<char16_t>(0xDC00 | (w & 0x3FF));
      i += 4;
    } else {
      // Skipping just one byte lets decoding resume at the next valid lead byte.
      out[n++] = u'\uFFFD';
      ++i;
    }
  }
  return n;
}

WString ExpatToWString(const XML_Char* text) {
  WString out;
  if (text == nullptr) return out;
  const std::size_t length = std::strlen(text);
  // No byte yields more than one unit (four bytes give two), so the byte count is room enough; the
  // second resize trims the excess.
  out.resize(length);
  out.resize(ExpatToUtf16(text, length, out.data()));
  return out;
}

}  // namespace qf
