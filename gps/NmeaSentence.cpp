#include "gps/NmeaSentence.h"

#include <bit>
#include <cstring>

namespace qf {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The checksum text: an unsigned hexadecimal number after blanks, either
// case, read as far as it goes; saturates once it can be no 8-bit value.
std::uint32_t ReadChecksumText(const char* p) {
  while (IsBlank(*p)) ++p;
  std::uint32_t given = 0;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      break;
    given = given * 16 + static_cast<std::uint32_t>(digit);
    if (given > 0xFFFF) given = 0xFFFF;
  }
  return given;
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;

// The high bit of every zero byte of word, and no other bit: (b & 0x7F) +
// 0x7F carries into the high bit exactly when b has a low bit set, and
// never into the next byte.
std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word) & kHighBits; }

std::uint8_t FoldXor(std::uint64_t word) {
  word ^= word >> 32;
  word ^= word >> 16;
  word ^= word >> 8;
  return static_cast<std::uint8_t>(word);
}

std::uint8_t XorOf(const char* p, const char* end) {
  std::uint8_t sum = 0;
  for (; p != end; ++p) sum ^= static_cast<unsigned char>(*p);
  return sum;
}

}  // namespace

NmeaSentence::NmeaSentence(const char* sentence) {
  const char* const start = sentence + 1;  // the '$' is not summed
  // The ends come from the library's vector scans: the data part's, then
  // a CR inside it, which a receiver hardly ever sends.
  const char* const star = std::strchr(start, '*');
  const char* const end = star != nullptr ? star : start + std::strlen(start);
  const std::uint8_t sum = CutAndSum(start, end);
  const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(end - start));
  sum_ = cr == nullptr ? sum : XorOf(start, static_cast<const char*>(cr));
  if (star != nullptr) given_ = ReadChecksumText(star + 1);
}

std::uint8_t NmeaSentence::CutAndSum(const char* p, const char* end) {
  // Locals, not members, in the loops: a store through a pointer may
  // change any byte, so members would be re-read at every comma.
  const char** bounds = bounds_;
  std::size_t pieces = 0;
  // Past the limit every further comma goes to the spare slot at the end
  // of bounds_ (which the end of the data part overwrites), without a jump.
  auto cut = [&](const char* comma) {
    bounds[pieces] = comma;
    pieces += pieces <= kMaxFields;
  };
  // Eight bytes at a time: their XOR, and their commas as the set bits of
  // a mask, lowest address first (hence little-endian only).
  std::uint64_t wideSum = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      wideSum ^= word;
      for (std::uint64_t commas = ZeroBytes(word ^ kCommas); commas != 0; commas &= commas - 1)
        cut(p + static_cast<unsigned>(std::countr_zero(commas)) / 8);
    }
  }
  std::uint8_t sum = FoldXor(wideSum);
  for (; p != end; ++p) {
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') cut(p);
  }
  bounds[pieces] = end;
  pieces_ = static_cast<int>(pieces);
  return sum;
}

}  // namespace qf
