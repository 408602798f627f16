#pragma once
// What the views need to know of a list's geocaches besides the tour file:
// their details, whether the user found them (a "Found it" visit in the
// field notes; the tour file's symbol records stay as they are), and
// whether the user chose to read a cache's hint decoded.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/CacheDetails.h"
#include "platform/Text.h"
#include "pois/FieldNotes.h"

namespace qf {

class Registry;

// The symbol a found cache is shown with.
inline constexpr char kFoundSymbol[] = "Geocache Found";

// The program's field-notes file (the program sets it from its data
// folder at start); until then the one in the first default folder.
WString FieldNotesLocation();
void SetFieldNotesLocation(WString path);

// The caches whose hint is shown decoded: registry value "DecodedHints"
// (REG_SZ, codes separated by ';') of the program's key, the latest
// kMaxCodes choices.
class DecodedHints {
 public:
  static constexpr std::size_t kMaxCodes = 200;
  explicit DecodedHints(Registry& registry);
  bool IsDecoded(WStringView code) const;
  // Remembers the choice for the code (stored at once).
  void SetDecoded(WStringView code, bool decoded);

 private:
  Registry& registry_;
  std::vector<WString> codes_;
};

// The details and the found state of the points of one list.
class CacheStatus {
 public:
  // The details file of tourPath and the field notes at fieldNotesPath;
  // without texts only the details' short fields (CacheDetailsList::Load).
  CacheStatus(WStringView tourPath, WString fieldNotesPath, bool withTexts = true);

  // The details of the point at offset with that position (null: none).
  const CacheDetails* Details(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const;
  bool IsFound(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const;
  // kFoundSymbol for a found cache, otherwise the symbol given.
  std::string DisplaySymbol(std::uint32_t offset, std::int32_t lat, std::int32_t lon, std::string_view symbol) const;
  // Reads the field notes again (after a visit was logged).
  void ReloadFieldNotes();
  FieldNotes& Notes() { return notes_; }
  const WString& TourPath() const { return tourPath_; }

 private:
  // The codes with a "Found it" visit, upper case: a cell asks in constant
  // time however many visits the file holds. Built again when the visits
  // changed (read again, or appended through Notes()).
  bool FoundCode(const WString& code) const;

  WString tourPath_;
  CacheDetailsList details_;
  FieldNotes notes_;
  mutable std::unordered_set<WString> foundCodes_;
  mutable std::size_t indexedVisits_ = static_cast<std::size_t>(-1);
};

}  // namespace qf
