/*
 * Imports the GPX members of a zip archive in two passes over one shared document. The first pass
 * reads the waypoints members, and Divert puts their points aside in waiting_; the second reads
 * the caches, and Stored fetches the waypoints with the same code suffix right after each cache.
 * What no cache claimed is appended at the end. collecting_ tells the listener methods which pass
 * is running. An archive error clears the counts and leaves Parse at once, while an XML error
 * skips the remaining members but still appends the waiting waypoints.
 */
#include "io/ZipImport.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Debug.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

namespace {

constexpr std::size_t kBlockBytes = GpxReader::kBlockBytes;

std::string_view BaseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Folds only the ASCII letters A to Z, on both sides, so the result does not depend on the locale.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
  });
}

}  // namespace

// " gc12ab " is trimmed to "gc12ab", loses "gc" and becomes "12AB". Both Divert and Stored build
// their key here, so a change to the rule applies to both sides of the match.
WString CodeSuffix(WStringView code) {
  // Codes are written with surrounding blanks now and then.
  const std::size_t first = code.find_first_not_of(u" \t\r\n");
  if (first == WStringView::npos) return {};
  const std::size_t last = code.find_last_not_of(u" \t\r\n");
  code = code.substr(first, last - first + 1);
  if (code.size() <= 2) return {};
  WString suffix(code.substr(2));
  for (char16_t& c : suffix)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return suffix;
}

bool IsGpxMember(std::string_view name) {
  const std::string_view base = BaseName(name);
  // The base name must be longer than the extension: "query/.gpx" has the base ".gpx", four
  // characters, and is not taken.
  return base.size() > 4 && EndsWithNoCase(base, ".gpx");
}

bool IsWaypointsMember(std::string_view name) { return IsGpxMember(name) && EndsWithNoCase(name, "-wpts.gpx"); }

PocketQueryZipImport::PocketQueryZipImport(ImportDriver& driver, std::unique_ptr<TourDocument> document,
                                           WString sourcePath)
    : Importer(driver, std::move(document), std::move(sourcePath)) {
  if (WantsDetails() && Document().tour != nullptr)
    details_ = std::make_unique<CacheDetailsWriter>(Document().tour->path);
  if (Document().tour != nullptr) waiting_ = std::make_unique<WaitingWaypoints>(Document().tour->path);
}

PocketQueryZipImport::~PocketQueryZipImport() = default;

void PocketQueryZipImport::ArchiveError(WStringView text) {
  // Nothing of a damaged archive is kept: the part of it that was read
  // may already be wrong.
  ShowImportError(WFormat("Error in ZIP file %s!\r\n%s", ToUtf8(SourcePath()).c_str(), ToUtf8(text).c_str()));
  waypoints_ = 0;
  trackPoints_ = 0;
}

void PocketQueryZipImport::Parse() {
  ZipArchive archive(Source().Descriptor());
  if (archive.Failed()) {
    ArchiveError(FromUtf8(archive.ErrorText()));
    return;
  }
  // The pointers refer into the archive's own member list, which does not change after its
  // construction, and the archive lives until Parse returns.
  std::vector<const ZipArchive::Member*> caches, waypoints;
  for (const ZipArchive::Member& member : archive.Members()) {
    if (member.isFolder || !IsGpxMember(member.name)) continue;
    (IsWaypointsMember(member.name) ? waypoints : caches).push_back(&member);
    // The sum has to be complete before the first member is read, since it is the divisor of the
    // progress.
    totalBytes_ += member.size;
  }
  if (caches.empty() && waypoints.empty()) {
    ArchiveError(u"It holds no GPX file.");
    return;
  }

  bool ended = false;
  // Has to be set before the first waypoints member and cleared before the first cache: while it
  // is set, Divert keeps every waypoint out of the normal path.
  collecting_ = true;
  for (const ZipArchive::Member* member : waypoints) {
    const MemberEnd end = ReadMember(archive, *member);
    if (end == MemberEnd::ArchiveError) return;
    if (end == MemberEnd::XmlError) {
      ended = true;
      break;
    }
  }
  collecting_ = false;
  for (const ZipArchive::Member* member : caches) {
    if (ended) break;
    const MemberEnd end = ReadMember(archive, *member);
    if (end == MemberEnd::ArchiveError) return;
    ended = end == MemberEnd::XmlError;
  }
  // The waypoints of no cache, in the order of their file.
  if (waiting_ && !waiting_->TakeRest([this](const WaitingWaypoints::Waypoint& w) { Append(w); })) ScratchFailed();
  waiting_.reset();
  trackPoints_ = 0;
}

PocketQueryZipImport::MemberEnd PocketQueryZipImport::ReadMember(ZipArchive& archive,
                                                                 const ZipArchive::Member& member) {
  std::unique_ptr<ZipArchive::Stream> stream = archive.Open(member);
  if (!stream) {
    ArchiveError(FromUtf8(member.name + ": " + archive.ErrorText()));
    return MemberEnd::ArchiveError;
  }
  const std::uint64_t before = doneBytes_;
  reader_ = std::make_unique<GpxReader>(Document(), [this, before](std::uint64_t index) {
    // Scales unpacked bytes to the size of the zip file: with 4000 bytes stated in all, a source
    // of 1000 bytes and 2000 done, the progress is 500. Members that all state 0 bytes would
    // divide by zero, hence the test.
    const std::uint64_t done = before + index;
    SetProgress(totalBytes_ == 0 ? 0 : done * SourceSize() / totalBytes_);
  });
  reader_->SetListener(this);
  // Details are read for caches only; Divert passes none on for the waypoints it puts aside.
  reader_->SetReadDetails(details_ != nullptr && !collecting_);
  std::vector<char> block(kBlockBytes);
  MemberEnd end = MemberEnd::Read;
  for (;;) {
    std::size_t count = 0;
    const ZipArchive::Status status = stream->Read(block.data(), block.size(), &count);
    if (status == ZipArchive::Status::Broken || status == ZipArchive::Status::Oversized) {
      ArchiveError(FromUtf8(member.name + ": " + stream->ErrorText()));
      end = MemberEnd::ArchiveError;
      break;
    }
    const bool last = status == ZipArchive::Status::End;
    // The stream reports End with a count of 0, so the last call feeds no bytes and only tells the
    // reader that the document is complete.
    if (!reader_->Feed(block.data(), count, last)) {
      ShowImportError(reader_->ErrorMessage() + FromUtf8(" (" + member.name + ")"));
      end = MemberEnd::XmlError;
      break;
    }
    if (last) break;
  }
  // ArchiveError has just set the count to 0, and adding the reader's waypoints would undo that.
  // After an XML error they still count.
  if (end != MemberEnd::ArchiveError) waypoints_ += reader_->Waypoints();
  reader_.reset();
  // Advances by the stated size, the same figure that went into totalBytes_, even if an XML error
  // stopped the member early.
  doneBytes_ = before + member.size;
  return end;
}

// Answers false for cache members and true for waypoints members, also when there is no tour and
// the waypoint is dropped.
bool PocketQueryZipImport::Divert(const GpxWaypoint& waypoint) {
  if (!collecting_) return false;
  TourDocument& document = Document();
  Tour* tour = document.tour;
  if (tour == nullptr) return true;
  WaitingWaypoints::Waypoint waiting;
  waiting.point = waypoint.point;
  waiting.symbol = std::string(waypoint.symbol);
  {
    std::lock_guard<std::recursive_mutex> guard(tour->lock);
    // The texts are written straight to the file handle, so the document's pending output is
    // flushed first, under the same lock.
    document.Flush();
    if (tour->fileHandle.IsOpen()) {
      // Written with point offset 0, AppendText answers the block's file
      // position; the point that owns the texts follows later.
      if (!waypoint.name.empty() &&
          (waiting.nameAt = AppendText(tour->fileHandle, 0, kTagName, waypoint.name)) == 0)
        document.ReportWriteError();
      if (!waypoint.description.empty() &&
          (waiting.descAt = AppendText(tour->fileHandle, 0, kTagDescription, waypoint.description)) == 0)
        document.ReportWriteError();
    }
  }
  // A code of two characters or fewer gives an empty suffix. Stored never asks for that one, so
  // such a waypoint waits until Parse takes the rest.
  if (waiting_ && !waiting_->Add(CodeSuffix(waypoint.code), waiting)) ScratchFailed();
  return true;
}

void PocketQueryZipImport::Stored(const GpxWaypoint& waypoint, std::uint32_t offset) {
  if (details_ && waypoint.details != nullptr)
    details_->Add(offset, waypoint.point.lat, waypoint.point.lon, *waypoint.details);
  const WString suffix = CodeSuffix(waypoint.code);
  if (suffix.empty() || !waiting_) return;
  // The waypoints are appended before the reader goes on to the next cache, which is what places
  // them directly behind their own.
  if (!waiting_->Take(suffix, [this](const WaitingWaypoints::Waypoint& w) { Append(w); })) ScratchFailed();
}

void PocketQueryZipImport::ScratchFailed() {
  // The waypoints cannot be kept as the list needs them: as when the list
  // itself cannot be written (told once).
  if (scratchFailed_) return;
  scratchFailed_ = true;
  Document().ReportWriteError();
}

// Counts only what the document accepted, an answer of 0 being a failure. These waypoints are not
// in the reader's own count, which ReadMember adds separately.
void PocketQueryZipImport::Append(const WaitingWaypoints::Waypoint& w) {
  if (Document().AppendWaypointWithTextsAt(w.point, kPointStandAlone, w.symbol, w.nameAt, w.descAt) != 0)
    ++waypoints_;
}

}  // namespace qf
