#pragma once
// A zipped pocket query: a .zip holding the caches ("1234567.gpx") and
// their additional waypoints ("1234567-wpts.gpx": parking, stages, final),
// read member by member with libzip, never unpacked to disk, into one
// list: every cache followed by its own additional waypoints, then those
// that belong to no cache of the archive.
//
// An additional waypoint belongs to the cache whose code it shares after
// the first two letters (PK1234, ST1234 and FN1234 belong to GC1234). The
// waypoint members are read first: each waypoint's texts go to the tour
// file at once, its point, symbol and code suffix to a scratch file beside
// the list (WaitingWaypoints), so that the import's memory stays as flat as
// a plain GPX file's.
//
// A .zip without a GPX member, an archive libzip cannot read, and a member
// that is damaged or holds more than its stated size end the import with
// a message and store nothing. A GPX error inside a member ends the import
// as in a plain GPX file: what was read so far is stored.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/GpxImport.h"
#include "io/Importer.h"
#include "io/WaitingWaypoints.h"
#include "io/ZipArchive.h"

namespace qf {

// The code of a cache or waypoint after its first two letters ("1234" of
// "GC1234"), upper case; empty when the code has no more than two.
WString CodeSuffix(WStringView code);
// Whether a member name (any folder part ignored) names a waypoints file
// ("-wpts.gpx", ignoring case) or any GPX file.
bool IsWaypointsMember(std::string_view name);
bool IsGpxMember(std::string_view name);

class PocketQueryZipImport : public Importer, private GpxWaypointListener {
 public:
  PocketQueryZipImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath);
  ~PocketQueryZipImport() override;

 protected:
  WStringView ProgressText() const override { return u"Importing ZIP file..."; }
  void Parse() override;

 private:
  enum class MemberEnd { Read, XmlError, ArchiveError };
  MemberEnd ReadMember(ZipArchive& archive, const ZipArchive::Member& member);
  void Append(const WaitingWaypoints::Waypoint& waypoint);
  void ScratchFailed();
  void ArchiveError(WStringView text);

  bool Divert(const GpxWaypoint& waypoint) override;
  void Stored(const GpxWaypoint& waypoint, std::uint32_t offset) override;

  bool collecting_ = false;  // reading a waypoints member
  std::unique_ptr<WaitingWaypoints> waiting_;
  bool scratchFailed_ = false;
  std::uint64_t totalBytes_ = 0;  // stated sizes of the members read
  std::uint64_t doneBytes_ = 0;   // of the members already read
  std::unique_ptr<GpxReader> reader_;
};

}  // namespace qf
