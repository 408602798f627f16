/*
 * Answers whether a list's cache was found and keeps the codes whose hint is shown decoded. A
 * query goes from a point's offset and position to its details, then by the code in them to the
 * field notes, so a point without details counts as not found. Found codes are indexed at the
 * first question and again when the number of visits differs. The decoded choices live apart, in
 * one registry string that is read at construction and rewritten at each change.
 */
#include "io/CacheStatus.h"

#include <algorithm>

#include "platform/Installed.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "settings/RegistryText.h"

namespace qf {

namespace {
constexpr char16_t kDecodedHintsValue[] = u"DecodedHints";

InstalledValue<WString>& Location() {
  static InstalledValue<WString> location;
  return location;
}
}  // namespace

WString FieldNotesLocation() {
  WString path = Location().Get();
  if (!path.empty()) return path;
  const WStringView folders = kDefaultFolders;
  // Without a ';' find gives npos and substr takes the whole text, so a single folder works too.
  return FieldNotesPath(folders.substr(0, folders.find(u';')));
}

void SetFieldNotesLocation(WString path) { Location().Set(std::move(path)); }

DecodedHints::DecodedHints(Registry& registry) : registry_(registry) {
  WString text;
  if (registry_.GetString(RegRoot::LocalMachine, kSettingsKey, kDecodedHintsValue, &text) != RegStatus::Ok) return;
  std::size_t pos = 0;
  // Empty pieces are skipped: "A;;B" gives A and B. An empty text ends after one pass, as pos
  // becomes 1.
  while (pos <= text.size()) {
    std::size_t end = text.find(u';', pos);
    if (end == WString::npos) end = text.size();
    if (end > pos) codes_.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

bool DecodedHints::IsDecoded(WStringView code) const {
  return !code.empty() &&
         std::any_of(codes_.begin(), codes_.end(), [&](const WString& c) { return EqualsNoCase(c, code); });
}

void DecodedHints::SetDecoded(WStringView code, bool decoded) {
  // A code holding the separator would come back as two codes at the next read.
  if (code.empty() || code.find(u';') != WStringView::npos) return;
  // Removing first keeps a code single whatever its case, and choosing it again moves it to the
  // newest end.
  std::erase_if(codes_, [&](const WString& c) { return EqualsNoCase(c, code); });
  if (decoded) codes_.emplace_back(code);
  // The oldest choices go first.
  if (codes_.size() > kMaxCodes) codes_.erase(codes_.begin(), codes_.end() - kMaxCodes);
  WString text;
  for (const WString& c : codes_) text += (text.empty() ? u"" : u";") + c;
  registry_.SetString(RegRoot::LocalMachine, kSettingsKey, kDecodedHintsValue, text);
}

CacheStatus::CacheStatus(WStringView tourPath, WString fieldNotesPath, bool withTexts)
    : tourPath_(tourPath), details_(CacheDetailsList::Load(tourPath, withTexts)), notes_(std::move(fieldNotesPath)) {
  notes_.Load();
}

const CacheDetails* CacheStatus::Details(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const {
  return details_.Find(offset, lat, lon);
}

bool CacheStatus::IsFound(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const {
  const CacheDetails* d = Details(offset, lat, lon);
  return d != nullptr && FoundCode(d->code);
}

namespace {
WString Upper(WStringView code) {
  WString upper(code);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return upper;
}
}  // namespace

bool CacheStatus::FoundCode(const WString& code) const {
  // The initial -1 matches no real count, so the first call builds the index.
  if (indexedVisits_ != notes_.Visits().size()) {
    foundCodes_.clear();
    for (const Visit& v : notes_.Visits())
      if (v.type == VisitType::Found) foundCodes_.insert(Upper(v.code));
    indexedVisits_ = notes_.Visits().size();
  }
  return !code.empty() && foundCodes_.count(Upper(code)) != 0;
}

std::string CacheStatus::DisplaySymbol(std::uint32_t offset, std::int32_t lat, std::int32_t lon,
                                       std::string_view symbol) const {
  return IsFound(offset, lat, lon) ? std::string(kFoundSymbol) : std::string(symbol);
}

void CacheStatus::ReloadFieldNotes() {
  notes_.Load();
  // A reload may bring other visits in the same number, which the count alone would not show.
  indexedVisits_ = static_cast<std::size_t>(-1);
}

}  // namespace qf
