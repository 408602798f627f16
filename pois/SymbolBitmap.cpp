/*
 * Reads the first bytes of a BMP file and turns its dimensions into a SymbolBitmap without
 * touching the pixels. FromFile takes the file size first, because later checks compare offsets
 * with it, then reads up to 54 bytes, picks the field layout by the info-header size and tests the
 * values. A failed test returns an empty bitmap, which Valid() reports as false. Nothing is kept
 * between calls.
 */
#include "pois/SymbolBitmap.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace qf {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;  // BITMAPCOREHEADER
constexpr std::int32_t kMaxSide = 4096;         // far beyond any symbol

std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool KnownInfoHeader(std::uint32_t size) {
  return size == kCoreHeaderBytes || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool KnownDepth(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

SymbolBitmap SymbolBitmap::FromFile(const std::filesystem::path& hostFile) {
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(hostFile, ec);
  if (ec || fileSize < kFileHeaderBytes + kCoreHeaderBytes || fileSize > 0xFFFFFFFFu) return {};
  std::ifstream in(hostFile, std::ios::binary);
  std::array<std::uint8_t, kFileHeaderBytes + 40> header{};
  // A file with the 12-byte core header can be as small as 26 bytes, less than the 54-byte buffer,
  // so the read is limited to the file size and the rest of the buffer stays zero.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uintmax_t>(header.size(), fileSize));
  if (!in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(wanted))) return {};

  if (header[0] != 'B' || header[1] != 'M') return {};
  const std::uint32_t pixelOffset = Load32(&header[10]);
  const std::uint32_t infoSize = Load32(&header[14]);
  if (!KnownInfoHeader(infoSize) || kFileHeaderBytes + infoSize > fileSize) return {};

  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, bits = 0, compression = 0;
  if (infoSize == kCoreHeaderBytes) {
    width = Load16(&header[18]);
    height = Load16(&header[20]);
    planes = Load16(&header[22]);
    bits = Load16(&header[24]);
  } else {
    if (wanted < kFileHeaderBytes + 40) return {};
    width = static_cast<std::int32_t>(Load32(&header[18]));
    height = static_cast<std::int32_t>(Load32(&header[22]));
    planes = Load16(&header[26]);
    bits = Load16(&header[28]);
    compression = Load32(&header[30]);
  }
  // The height is held in 64 bits so that negating the lowest 32-bit value cannot overflow; -32
  // becomes 32 rows.
  const std::int64_t rows = height < 0 ? -height : height;
  if (planes != 1 || !KnownDepth(bits) || width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide) return {};
  if (pixelOffset < kFileHeaderBytes + infoSize || pixelOffset >= fileSize) return {};
  // Uncompressed rows (and bit-field rows) must all lie in the file; run-length
  // data is only known to start inside it.
  if (compression == 0 || compression == 3) {
    // BMP rows are padded to whole 32-bit words: 17 pixels at 1 bit give (17 + 31) / 32 = 1 word,
    // so 4 bytes. The side limit checked above keeps the product below far from overflowing.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    if (stride * static_cast<std::uint64_t>(rows) > fileSize - pixelOffset) return {};
  } else if (compression != 1 && compression != 2) {
    return {};
  }

  SymbolBitmap bitmap;
  bitmap.file = hostFile;
  bitmap.width = static_cast<std::int32_t>(width);
  bitmap.height = static_cast<std::int32_t>(rows);
  return bitmap;
}

}  // namespace qf
