#pragma once
// The user-interface languages the program knows and the language dialog's
// choice among them. Radio 2130 + i stands for entry i of the table; the
// dialog offers English and German.

#include <array>

#include "platform/Text.h"

namespace qf {

class Settings;

// "" is English (the built-in texts); the table ends with "ABC", which is
// never a language.
inline constexpr std::array<const char16_t*, 4> kLanguageTable = {u"", u"DEU", u"SWE", u"ABC"};
inline constexpr int kLanguageEntries = 3;  // without the end mark
inline constexpr int kFirstLanguageRadio = 2130;
inline constexpr int kLanguageRadios = 2;  // "English", "German"

// The table entry of a language code (letters compared without case); -1
// when the table does not have it.
int LanguageEntry(WStringView code);

// Makes entry i the current language: stored in the settings ("LAN" with
// the next save) and activated, which switches the texts. False (nothing
// changed) for an index outside the table.
bool ChooseLanguageEntry(Settings& settings, int entry);

}  // namespace qf
