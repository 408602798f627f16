#pragma once
// The process-wide store of what the program knows about POI symbols: the
// symbol list scanned from the program folder's "POI\" folder, the constant
// table of legacy symbol categories, the question-mark symbol for names the
// list lacks, and the point the POI dialogs are turning into a POI.
//
// The store is used on the user-interface thread, except CategoryName (a
// constant table) and CreatePoi (which only writes the tour file under its
// lock), which import workers call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "pois/PointRef.h"
#include "pois/SymbolBitmap.h"
#include "tours/TourFormat.h"

namespace qf {

struct Symbol {
  std::int32_t hotspotX = -1, hotspotY = -1;
  SymbolBitmap bitmap;
  std::string name;
};

struct Category {
  std::uint32_t code;
  const char* name;
};

inline constexpr int kGeoCacheBitmapResource = 240;
inline constexpr int kUnknownSymbolBitmapResource = 189;
inline constexpr char kGeoCacheSymbol[] = "GeoCache";
inline constexpr char kUnknownSymbolName[] = "QM";

// Case-insensitive (ASCII) comparison of narrow symbol names.
int CompareSymbolNames(std::string_view a, std::string_view b);

class PoiStore {
 public:
  // Created at first use (thread-safe), categories filled, no symbols.
  static PoiStore& Instance();
  // Drops the instance so that the next Instance() builds a fresh one.
  static void ResetForTests();

  // Rebuilds the symbol list: "GeoCache", then every "*.bmp" of the program
  // folder's "POI\" folder, then the hotspots of its "hotspot.txt".
  void ScanSymbols();
  // The same for a given device folder (ending in a backslash).
  void ScanSymbolsIn(WStringView folder);
  // Case-insensitive; nullptr when the list has no such symbol.
  const Symbol* FindSymbol(std::string_view name) const;
  // nullptr when unknown; safe from any thread.
  const char* CategoryName(std::uint32_t code) const;
  const std::vector<Category>& Categories() const { return categories_; }

  // Stores name and description as the texts of the annotated point ref
  // points at (WritePointTexts under the tour's lock). Callable from import
  // worker threads. False without a tour or when the file cannot be written.
  bool CreatePoi(const PointRef& ref, WStringView name, WStringView description);

  // Sorted by name, case-insensitive; names unique.
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  // Symbols whose name does not begin with a digit (the ones the picker shows).
  std::size_t NamedCount() const { return namedCount_; }
  // "QM", hotspot (52, 55); not in Symbols().
  const Symbol& UnknownSymbol() const { return unknown_; }

  // The symbol picker's state (the picker dialog owns its meaning).
  struct PickerState {
    int column = 0, row = 0, columns = 0, rows = 0, scrollPosition = 0, scrollRange = 0;
  };
  PickerState& Picker() { return picker_; }

  // The point the POI dialogs are turning into a POI.
  struct PendingPoint {
    TourPoint point;
    std::string symbol;
    PointRef ref;
    bool isNew = false;
    bool active = false;
  };
  PendingPoint& Pending() { return pending_; }
  // Takes the point and the reference (with its symbol); active, not new.
  void SetPending(const PointRef& ref, const TourPoint& point);
  void ClearPending();

 private:
  PoiStore();
  void AddSymbol(Symbol symbol);
  void ReadHotspots(WStringView folder);

  std::vector<Symbol> symbols_;
  std::vector<Category> categories_;
  std::size_t namedCount_ = 0;
  Symbol unknown_;
  PickerState picker_;
  PendingPoint pending_;
};

// Applies the lines of a hotspot file (at most the first 4096 bytes) to the
// symbols of the store; returns the number of hotspots set.
int ApplyHotspots(std::vector<Symbol>& symbols, std::string_view text);

}  // namespace qf
