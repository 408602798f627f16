#pragma once
// UTF-16 text as the device keeps it, and the conversions to the host's
// UTF-8 and to the device's 8-bit code page (Windows-1252).

#include <cstdarg>
#include <string>
#include <string_view>

namespace qf {

using WString = std::u16string;
using WStringView = std::u16string_view;

// Buffer size of user-interface texts and paths, in characters.
inline constexpr std::size_t kMaxPath = 260;

// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(WStringView text);
// UTF-8 -> UTF-16. Invalid sequences become U+FFFD.
WString FromUtf8(std::string_view text);

// UTF-16 -> Windows-1252. Characters the code page lacks become '?'.
std::string ToCodePage(WStringView text);
// The same for one unit (0 stays 0).
unsigned char ToCodePageByte(char16_t unit);
// Windows-1252 -> UTF-16. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control code of the same value,
// as the device's own conversion does, so every byte round-trips.
WString FromCodePage(std::string_view bytes);

// printf-style formatting into UTF-16. The format is UTF-8 (so "°" may
// appear in it); %s arguments are UTF-8 as well. Numbers are always written
// in the C locale (decimal point), whatever locale the host selected.
WString WFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
WString WFormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// ASCII-only case folding, as the device's file system and registry compare
// names; other characters are compared as they are, except that Latin-1
// letters also fold (U+00C0..U+00DE to U+00E0..U+00FE, not U+00D7).
char16_t FoldCase(char16_t c);
bool EqualsNoCase(WStringView a, WStringView b);
int CompareNoCase(WStringView a, WStringView b);

}  // namespace qf
