#pragma once
// Small text helpers of the KML and LOC readers: names and attributes as
// expat hands them over (UTF-8) are compared and scanned as numbers the
// way scanf's "%lf" does (in the C locale); character data, converted to
// UTF-16, is copied into bounded fields.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ExpatCheck.h"
#include "platform/Text.h"

namespace qf::xmlscan {

// name equals expected exactly (case and prefix included).
bool Is(const XML_Char* name, const char* expected);

// An element name with its length: most comparisons end at the length.
struct ElementName {
  explicit ElementName(const XML_Char* name);
  const XML_Char* text;
  std::size_t length;
};
template <std::size_t N>
bool Is(const ElementName& name, const char (&expected)[N]) {
  return name.length == N - 1 && std::memcmp(name.text, expected, N - 1) == 0;
}

// Bytes of a NUL-terminated expat string.
std::size_t Length(const XML_Char* text);

// "%lf" at text[pos]: white space skipped, an optional sign, a decimal
// number (or inf/nan). On success value is set and pos moves past the
// number; otherwise both are left alone.
bool ScanDouble(const XML_Char* text, std::size_t length, std::size_t& pos, double& value);
bool ScanDouble(const char16_t* text, std::size_t length, std::size_t& pos, double& value);

// Copies units into field starting at *at (never beyond the field's current
// end), keeping at most limit units: the field is cut to the copied end.
// Units beyond the limit are dropped. *at becomes the new end.
void CopyAt(WString& field, std::size_t& at, std::size_t limit, const char16_t* text, std::size_t length);

// Appends units to the end of field, at most up to limit units.
void Append(WString& field, std::size_t limit, const char16_t* text, std::size_t length);
// Appends a name or attribute value (UTF-8), converted.
void Append(WString& field, std::size_t limit, const XML_Char* text);

// The value of the attribute named key, or null.
const XML_Char* Attribute(const XML_Char** attributes, const char* key);

// Expat's amplification limit for entity expansion ("billion laughs"), set
// on every parser the readers create.
inline constexpr float kMaxAmplification = 100.0f;
// Applies the limit; false when the library refused it.
bool LimitAmplification(XML_Parser parser);

}  // namespace qf::xmlscan
