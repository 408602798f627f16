/*
 * Converts text between UTF-16, UTF-8 and an 8-bit code page, formats it and compares it without
 * regard to case. The UTF conversions go through whole code points and put a replacement character
 * where the input is malformed, so they do not fail. The code page conversions look up one unit at
 * a time in tables built on first use. The formatting functions all end in FormatV, which switches
 * the calling thread to the C locale while it works; the wide ones decode its result as UTF-8.
 */
#include "platform/Text.h"

#include <locale.h>

#include <array>
#include <cstdio>

namespace qf {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate, which ToUtf8 ensures. The leading byte
// tells the length and the others carry six bits each: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Above U+FFFF the value less 0x10000 is split into two halves of ten bits: U+1F600 leaves 0xF600
// and becomes D83D DE00.
void AppendUtf16(WString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Windows-1252: Latin-1 but for 0x80-0x9F, whose 27 defined bytes map to
// these; the five undefined ones keep their own value, as the device maps
// them. The table is the code page's own (the tests check it against the C
// library's converter): building it from iconv instead loaded two
// converter modules into every program that shows a text.
constexpr char16_t kCodePage80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Both directions as tables, built once (thread-safe static
// initialisation), so a conversion is a lookup per character. Windows-1252
// maps nothing above U+2122.
struct CodePageTables {
  std::array<char16_t, 256> toUnicode{};
  // Zero means that the code page has no such character. Byte 0 also has the entry zero, so
  // CodePageByte tells the two apart.
  std::array<unsigned char, 0x2200> fromUnicode{};  // covers U+0000..U+21FF

  CodePageTables() {
    for (int b = 0; b < 256; ++b) toUnicode[b] = static_cast<char16_t>(b);
    for (int b = 0x80; b < 0xA0; ++b) toUnicode[b] = kCodePage80To9F[b - 0x80];
    for (int b = 0; b < 256; ++b) {
      char16_t u = toUnicode[b];
      if (u < fromUnicode.size() && (fromUnicode[u] == 0 || u == b)) {
        fromUnicode[u] = static_cast<unsigned char>(b);
      }
    }
  }
};

const CodePageTables& Tables() {
  static const CodePageTables tables;
  return tables;
}

// Texts the program writes (files, registry text, coordinates) always use
// the decimal point, whatever locale the host or the toolkit selected.
class CLocaleScope {
 public:
  // The locale object is created once and kept. uselocale changes the calling thread only, so
  // other threads keep their number format. If creation fails, nothing is switched and the
  // destructor has nothing to restore.
  CLocaleScope() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  }
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  // A copy would restore the previous locale a second time, possibly after another scope had
  // begun.
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::string ToUtf8(WStringView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most texts are mostly ASCII: a run of it is copied in one go.
    std::size_t ascii = i;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      // Makes room for the whole run first and then overwrites the zeros, instead of growing the
      // string per character.
      out.append(ascii - i, '\0');
      char* to = out.data() + out.size() - (ascii - i);
      for (; i < ascii; ++i) *to++ = static_cast<char>(text[i]);
      // The run reached the end of the text, so there is no unit left to read below.
      if (i == text.size()) break;
    }
    char32_t c = text[i];
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = U+1F600. The extra increment skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

WString FromUtf8(std::string_view text) {
  WString out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
    // which is below 0x80, and is rejected.
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, min = 0x10000;
    } else {
      // A continuation byte without a leading byte, or a byte from F8 up: one replacement for this
      // single byte.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= text.size()) break;
      unsigned char t = static_cast<unsigned char>(text[i + j]);
      if ((t & 0xC0) != 0x80) break;
      c = (c << 6) | (t & 0x3F);
    }
    // j is at most extra if the sequence broke off early. Skipping j bytes resumes at the byte
    // that did not fit, so E2 82 41 gives one U+FFFD and then the letter A.
    if (j <= static_cast<std::size_t>(extra) || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += j;
      continue;
    }
    AppendUtf16(out, c);
    i += j;
  }
  return out;
}

namespace {

unsigned char CodePageByte(const CodePageTables& t, char16_t c) {
  const unsigned char b = c < t.fromUnicode.size() ? t.fromUnicode[c] : 0;
  // A zero entry stands for a missing character unless the unit itself is zero.
  return b == 0 && c != 0 ? '?' : b;
}

}  // namespace

// Gives one byte per UTF-16 unit, so a surrogate pair becomes two question marks.
std::string ToCodePage(WStringView text) {
  const CodePageTables& t = Tables();
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(static_cast<char>(CodePageByte(t, c)));
  return out;
}

unsigned char ToCodePageByte(char16_t unit) { return CodePageByte(Tables(), unit); }

WString FromCodePage(std::string_view bytes) {
  const CodePageTables& t = Tables();
  WString out;
  out.reserve(bytes.size());
  // char may be signed; without the cast a byte from 0x80 up could become a huge index.
  for (char b : bytes) out.push_back(t.toUnicode[static_cast<unsigned char>(b)]);
  return out;
}

std::string FormatV(const char* format, va_list args) {
  CLocaleScope cLocale;
  char small[512];
  va_list copy;
  // The first pass uses up its argument list, so it works on a copy and leaves args intact for a
  // possible second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the terminating zero, so 511 characters still fit and 512 do not.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  // One byte more for the terminator that vsnprintf writes; the resize below removes it again.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

WString WFormatV(const char* format, va_list args) { return FromUtf8(FormatV(format, args)); }

WString WFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WString s = WFormatV(format, args);
  va_end(args);
  return s;
}

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

// Orders by the folded code unit, not by a language's alphabet. If one text is the beginning of
// the other, the shorter comes first: "Ab" before "abc".
int CompareNoCase(WStringView a, WStringView b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]);
    char16_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Folding maps one unit to one unit, so texts of different length cannot be equal and need no
// comparison.
bool EqualsNoCase(WStringView a, WStringView b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

}  // namespace qf
