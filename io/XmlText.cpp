#include "io/XmlText.h"

#include <bit>
#include <cstring>

namespace qf {

namespace {

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr bool AllowedInXml(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

// What an ASCII unit becomes: itself, an entity, or U+FFFD.
enum AsciiClass : std::uint8_t { kPlain, kEntity, kBad };

constexpr auto kAscii = [] {
  struct Table {
    std::uint8_t v[128];
  } t{};
  for (int c = 0; c < 128; ++c) t.v[c] = AllowedInXml(static_cast<char32_t>(c)) ? kPlain : kBad;
  t.v['&'] = t.v['\''] = t.v['<'] = t.v['>'] = kEntity;
  return t;
}();

char* PutEntity(char* p, char c) {
  switch (c) {
    case '&': std::memcpy(p, "&amp;", 5); return p + 5;
    case '\'': std::memcpy(p, "&apos;", 6); return p + 6;
    case '<': std::memcpy(p, "&lt;", 4); return p + 4;
    default: std::memcpy(p, "&gt;", 4); return p + 4;
  }
}

char* PutUtf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// Units of a WStringView.
struct WideUnits {
  const char16_t* text;
  char32_t operator()(std::size_t i) const { return text[i]; }
  // Four plain ASCII units from i on, or none (0) moved.
  // Units i ... i + 3, the first in the low bits.
  std::uint64_t Plain4(std::size_t i) const {
    return std::uint64_t{text[i]} | std::uint64_t{text[i + 1]} << 16 | std::uint64_t{text[i + 2]} << 32 |
           std::uint64_t{text[i + 3]} << 48;
  }
};

// Little-endian UTF-16 units of a text block.
struct BlockUnits {
  const std::uint8_t* data;
  char32_t operator()(std::size_t i) const { return static_cast<char32_t>(data[2 * i] | data[2 * i + 1] << 8); }
  std::uint64_t Plain4(std::size_t i) const {
    const std::uint8_t* b = data + 2 * i;
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t v;
      std::memcpy(&v, b, sizeof v);
      return v;
    }
    return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24 |
           std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 | std::uint64_t{b[6]} << 48 |
           std::uint64_t{b[7]} << 56;
  }
};

// 1 for the ASCII units that are copied as they are (not zero).
constexpr auto kCopied = [] {
  struct Table {
    std::uint8_t v[256];
  } t{};
  for (int c = 1; c < 128; ++c) t.v[c] = kAscii.v[c] == kPlain;
  return t;
}();

// n units; with stopAtZero the text ends at its first zero unit. The bytes
// go through a buffer on the stack, appended in pieces; no unit takes more
// than six bytes ("&apos;", or a pair's four). Runs of plain ASCII are
// copied four units at a time.
template <bool stopAtZero, typename Units>
void Append(std::string& out, std::size_t n, Units load) {
  char buffer[8192];
  char* const last = buffer + sizeof buffer - 8;
  char* p = buffer;
  std::size_t i = 0;
  while (i < n) {
    if (p > last) {
      out.append(buffer, static_cast<std::size_t>(p - buffer));
      p = buffer;
    }
    if (i + 4 <= n) {
      // Four units (host order: the first in the low bits) below 0x100.
      const std::uint64_t v = load.Plain4(i);
      if ((v & 0xFF00FF00FF00FF00ull) == 0) {
        const auto a = static_cast<std::uint8_t>(v), b = static_cast<std::uint8_t>(v >> 16),
                   c = static_cast<std::uint8_t>(v >> 32), d = static_cast<std::uint8_t>(v >> 48);
        if (kCopied.v[a] & kCopied.v[b] & kCopied.v[c] & kCopied.v[d]) {
          p[0] = static_cast<char>(a), p[1] = static_cast<char>(b), p[2] = static_cast<char>(c),
          p[3] = static_cast<char>(d);
          p += 4;
          i += 4;
          continue;
        }
      }
    }
    char32_t c = load(i);
    if (c < 0x80) {
      if (stopAtZero && c == 0) break;
      switch (kAscii.v[c]) {
        case kPlain: *p++ = static_cast<char>(c); break;
        case kEntity: p = PutEntity(p, static_cast<char>(c)); break;
        default: p = PutUtf8(p, 0xFFFD); break;
      }
      ++i;
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(load(i + 1))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (load(i + 1) - 0xDC00);
      ++i;
    } else if (!AllowedInXml(c)) {
      c = 0xFFFD;
    }
    p = PutUtf8(p, c);
    ++i;
  }
  out.append(buffer, static_cast<std::size_t>(p - buffer));
}

}  // namespace

void AppendXmlText(std::string& out, WStringView text) {
  Append<false>(out, text.size(), WideUnits{text.data()});
}

void AppendXmlTextFromBlock(std::string& out, const std::uint8_t* data, std::size_t bytes) {
  Append<true>(out, bytes / 2, BlockUnits{data});
}

std::string XmlText(WStringView text) {
  std::string out;
  AppendXmlText(out, text);
  return out;
}

}  // namespace qf
