// The amplification limits of expat's entity expansion are declared only
// with XML_DTD (the Debian library is built with it).
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include "io/XmlScan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/ExpatText.h"

#if XML_MAJOR_VERSION < 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION < 4)
#error "expat 2.4 or later is needed for the entity amplification limit"
#endif

namespace qf::xmlscan {
namespace {

bool IsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A UTF-8 byte or a UTF-16 unit as its unsigned value.
unsigned UnitValue(char c) { return static_cast<unsigned char>(c); }
unsigned UnitValue(char16_t c) { return c; }

template <typename Unit>
bool ScanDoubleUnits(const Unit* text, std::size_t length, std::size_t& pos, double& value) {
  std::size_t i = pos;
  while (i < length && IsSpace(UnitValue(text[i]))) ++i;
  // No number is longer than this; the rest of a longer run of digits
  // changes nothing but the exponent, which from_chars reports as range.
  char buffer[96];
  std::size_t n = 0;
  for (std::size_t j = i; j < length && n < sizeof buffer; ++j) {
    const unsigned c = UnitValue(text[j]);
    if (c == 0 || c > 0x7F) break;
    buffer[n++] = static_cast<char>(c);
  }
  const char* first = buffer;
  const char* last = buffer + n;
  bool negative = false;
  std::size_t signs = 0;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
    signs = 1;
  }
  if (first != last && (*first == '+' || *first == '-')) return false;
  double v = 0;
  const auto result = std::from_chars(first, last, v, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return false;
  // Out of range: the nearest representable value, as strtod answers.
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone here; tell overflow from underflow by the
    // exponent's sign.
    const std::string_view digits(first, static_cast<std::size_t>(result.ptr - first));
    const std::size_t e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  value = negative ? -v : v;
  pos = i + signs + static_cast<std::size_t>(result.ptr - first);
  return true;
}

}  // namespace

bool Is(const XML_Char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

ElementName::ElementName(const XML_Char* name) : text(name), length(std::strlen(name)) {}

std::size_t Length(const XML_Char* text) {
  return text != nullptr ? std::strlen(text) : 0;
}

bool ScanDouble(const XML_Char* text, std::size_t length, std::size_t& pos, double& value) {
  return ScanDoubleUnits(text, length, pos, value);
}

bool ScanDouble(const char16_t* text, std::size_t length, std::size_t& pos, double& value) {
  return ScanDoubleUnits(text, length, pos, value);
}

void CopyAt(WString& field, std::size_t& at, std::size_t limit, const char16_t* text, std::size_t length) {
  // The write position never lies beyond the field's own text, so no
  // unwritten units ever become part of it.
  const std::size_t start = std::min({at, field.size(), limit});
  const std::size_t n = std::min(length, limit - start);
  field.resize(start + n);
  if (n != 0) std::memcpy(field.data() + start, text, n * sizeof(char16_t));
  at = start + n;
}

void Append(WString& field, std::size_t limit, const char16_t* text, std::size_t length) {
  std::size_t at = field.size();
  CopyAt(field, at, limit, text, length);
}

void Append(WString& field, std::size_t limit, const XML_Char* text) {
  const WString units = ExpatToWString(text);
  Append(field, limit, units.data(), units.size());
}

const XML_Char* Attribute(const XML_Char** attributes, const char* key) {
  for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
    if (Is(a[0], key)) return a[1];
  return nullptr;
}

bool LimitAmplification(XML_Parser parser) {
  return XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMaxAmplification) == XML_TRUE;
}

}  // namespace qf::xmlscan
