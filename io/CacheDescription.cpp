/*
 * Builds display strings from a cache's details without changing them; each function works alone
 * and returns a new string.
 */
#include "io/CacheDescription.h"

namespace qf {

namespace {
constexpr char16_t kHintHeader[] = u"\r\n\r\nHINT: ";
}

WString Rot13(WStringView text) {
  WString out(text);
  int brackets = 0;
  // The bracket depth is updated before the letter is turned, and a stray "]" does not take it
  // below zero. 'n' is 13, plus 13 is 26, which wraps to 'a'.
  for (char16_t& c : out) {
    if (c == u'[') ++brackets;
    if (c == u']' && brackets > 0) --brackets;
    if (brackets > 0) continue;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(u'a' + (c - u'a' + 13) % 26);
    else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(u'A' + (c - u'A' + 13) % 26);
  }
  return out;
}

WString DescriptionWithoutHint(WStringView description, const CacheDetails& details) {
  if (details.hint.empty()) return WString(description);
  // The last header counts, so the same words earlier in the description stay in it.
  const std::size_t at = description.rfind(kHintHeader);
  if (at == WStringView::npos) return WString(description);
  return WString(description.substr(0, at));
}

WString AttributesLine(const CacheDetails& details, WStringView no) {
  WString line;
  for (const CacheAttribute& a : details.attributes) {
    if (a.text.empty()) continue;
    if (!line.empty()) line += u", ";
    if (!a.has) line += WString(no) + u" ";
    line += a.text;
  }
  return line;
}

WString LogsText(const CacheDetails& details) {
  WString text;
  for (const CacheLog& log : details.logs) {
    if (!text.empty()) text += u"\r\n\r\n";
    // The date without its time of day.
    const WString date = log.date.substr(0, log.date.find(u'T'));
    text += date + u" \u00B7 " + log.type + u" \u00B7 " + log.finder;
    if (!log.text.empty()) text += u"\r\n" + log.text;
  }
  return text;
}

}  // namespace qf
