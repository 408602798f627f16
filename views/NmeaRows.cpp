/*
 * Files raw NMEA sentences into rows and reports which rows now read differently. Take derives the
 * key, looks it up, appends a row when none matches and overwrites the text; the checksum is
 * judged again only when the text has changed. Because rows are only ever appended, an index
 * handed out stays good for later repaints.
 */
#include "views/NmeaRows.h"

#include <algorithm>

#include "gps/Nmea.h"

namespace qf {

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsGsv(WStringView sentence) {
  return sentence.size() >= 6 && sentence[0] == u'$' && sentence.substr(3, 3) == u"GSV";
}

// The NMEA 4.10 signal id of a satellite message: a last field of one
// hexadecimal digit after the header's three fields and whole blocks of
// four (empty when there is none).
WStringView SignalIdOf(WStringView sentence) {
  WStringView body = sentence.substr(0, std::min(sentence.find(u'*'), sentence.size()));
  int commas = 0;
  for (char16_t c : body) commas += c == u',';
  const std::size_t last = body.rfind(u',');
  // A message with two satellites has 3 + 2 * 4 = 11 commas, and (11 - 4) % 4 = 3 means no id;
  // with an id there are 12, and the remainder is 0.
  if (last == WStringView::npos || commas < 4 || (commas - 4) % 4 != 0) return {};
  const WStringView field = body.substr(last + 1);
  return field.size() == 1 && HexDigit(field[0]) >= 0 ? field : WStringView();
}

}  // namespace

WString NmeaRowTable::KeyOf(WStringView sentence) {
  if (!IsGsv(sentence)) return WString(sentence.substr(0, 6));
  WString key(sentence.substr(0, 10));
  const WStringView signal = SignalIdOf(sentence);
  if (!signal.empty()) key.append(u",").append(signal);
  return key;
}

bool NmeaRowTable::ChecksumMatches(WStringView sentence) {
  const std::size_t star = sentence.rfind(u'*');
  // The last '*' counts, and both digits must follow it: without this test a sentence cut short
  // would be read past its end.
  if (star == WStringView::npos || star + 3 > sentence.size()) return false;
  const int high = HexDigit(sentence[star + 1]);
  const int low = HexDigit(sentence[star + 2]);
  return high >= 0 && low >= 0 && (high * 16 + low) == NmeaChecksumWide(sentence.substr(0, star));
}

int NmeaRowTable::Find(WStringView key) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].key == key) return static_cast<int>(i);
  return -1;
}

std::vector<int> NmeaRowTable::Take(const std::vector<WString>& sentences) {
  std::vector<int> changed;
  for (const WString& sentence : sentences) {
    if (sentence.empty()) continue;
    const WString key = KeyOf(sentence);
    int index = Find(key);
    if (index < 0) {
      index = Count();
      rows_.push_back(NmeaRow{key, {}, true});
    }
    NmeaRow& row = rows_[static_cast<std::size_t>(index)];
    // A new row's text is still empty, so its first sentence differs and the row is filled and
    // reported.
    if (row.text == sentence) continue;
    row.text = sentence;
    row.checksumOk = ChecksumMatches(sentence);
    if (std::find(changed.begin(), changed.end(), index) == changed.end()) changed.push_back(index);
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

}  // namespace qf
