/*
 * Keeps a tour's cache details file in step with the tour file, deriving its path from the tour
 * path and doing nothing when no file system is installed.
 */
#include "tours/TourCompanions.h"

#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/Services.h"

namespace qf {

WString CacheDetailsPathOf(WStringView tourPath) { return WithoutExtension(tourPath) + kCacheDetailsExtension; }

void MoveTourCompanions(WStringView fromTourPath, WStringView toTourPath) {
  if (!Services().files) return;
  const WString from = CacheDetailsPathOf(fromTourPath);
  const WString to = CacheDetailsPathOf(toTourPath);
  // Must come before the delete below: for "\a.TUR" renamed to "\A.TUR" both paths can name one
  // file, which that delete would destroy before it could be moved.
  if (EqualsNoCase(from, to)) {
    // A change of case only.
    if (Files().Exists(from)) Files().MoveFile(from, to);
    return;
  }
  if (Files().Exists(to)) Files().DeleteFile(to);
  if (Files().Exists(from)) Files().MoveFile(from, to);
}

void DeleteTourCompanions(WStringView tourPath) {
  if (!Services().files) return;
  const WString details = CacheDetailsPathOf(tourPath);
  if (Files().Exists(details)) Files().DeleteFile(details);
}

}  // namespace qf
