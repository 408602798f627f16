/*
 * Looks up language codes in the table and switches the program to a chosen entry, updating the
 * settings object before the Manager.
 */
#include "app/LanguageChoice.h"

#include "pois/Manager.h"
#include "settings/Settings.h"

namespace qf {

int LanguageEntry(WStringView code) {
  // The end mark lies outside the bound, so "ABC" gives -1.
  for (int i = 0; i < kLanguageEntries; ++i)
    if (EqualsNoCase(code, kLanguageTable[static_cast<std::size_t>(i)])) return i;
  return -1;
}

bool ChooseLanguageEntry(Settings& settings, int entry) {
  if (entry < 0 || entry >= kLanguageEntries) return false;
  settings.language = kLanguageTable[static_cast<std::size_t>(entry)];
  Manager::Instance().SetLanguage(settings.language);
  return true;
}

}  // namespace qf
