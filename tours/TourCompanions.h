#pragma once
// Files that belong to one tour file and share its base name: the cache
// details an import writes beside a cache list ("x.TUR" -> "x.cachedetails").
// They go wherever the tour file goes, so that a moved or renamed list keeps
// its hints and logs and a new list of the old name never shows them.

#include "platform/Text.h"

namespace qf {

inline constexpr char16_t kCacheDetailsExtension[] = u".cachedetails";

// "\x\y.TUR" -> "\x\y.cachedetails".
WString CacheDetailsPathOf(WStringView tourPath);

// After the tour file moved from one path to the other: its companions
// follow it; one already at the new place (left by an earlier list of that
// name) is replaced, or removed when the moved list has none.
void MoveTourCompanions(WStringView fromTourPath, WStringView toTourPath);

// After the tour file was deleted: its companions go too.
void DeleteTourCompanions(WStringView tourPath);

}  // namespace qf
